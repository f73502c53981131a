// The service's events for every listener of the event stream: each a one-line JSON object, in the order
// they happened. Any thread publishes; each listener waits on its own queue, and a listener that falls far
// behind loses its oldest events (and is told how many) rather than holding memory without bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vx::service {

class CEventHub {
public:
    static constexpr std::size_t kQueueLimit = 1000;
    static constexpr std::size_t kListenerLimit = 16;

    class CListener {
    public:
        // The next event, waiting up to timeoutMs; nothing on a timeout or when the hub closes.
        std::optional<std::string> Next(std::uint32_t timeoutMs);
        bool Closed();

    private:
        friend class CEventHub;
        std::mutex m_lock;
        std::condition_variable m_wake;
        std::deque<std::string> m_queue;
        std::size_t m_dropped = 0;
        bool m_closed = false;
    };

    // A new listener, or null when kListenerLimit listen already.
    std::shared_ptr<CListener> Listen();
    void Leave(const std::shared_ptr<CListener>& listener);
    void Publish(const std::string& json);
    // Every listener's wait ends.
    void Close();

private:
    std::mutex m_lock;
    std::set<std::shared_ptr<CListener>> m_listeners;
    bool m_closed = false;
};

}  // namespace vx::service
