#include "tools/service/EventHub.h"

#include <chrono>
#include <utility>

namespace vx::service {

std::optional<std::string> CEventHub::CListener::Next(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_closed || !m_queue.empty(); });
    if (m_dropped > 0) {
        const std::size_t n = std::exchange(m_dropped, 0);
        return "{\"type\":\"events_dropped\",\"count\":" + std::to_string(n) + "}";
    }
    if (m_queue.empty()) return std::nullopt;
    std::string next = std::move(m_queue.front());
    m_queue.pop_front();
    return next;
}

bool CEventHub::CListener::Closed() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

std::shared_ptr<CEventHub::CListener> CEventHub::Listen() {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed || m_listeners.size() >= kListenerLimit) return nullptr;
    auto listener = std::make_shared<CListener>();
    m_listeners.insert(listener);
    return listener;
}

void CEventHub::Leave(const std::shared_ptr<CListener>& listener) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_listeners.erase(listener);
}

void CEventHub::Publish(const std::string& json) {
    const std::lock_guard<std::mutex> hold(m_lock);
    for (const std::shared_ptr<CListener>& l : m_listeners) {
        {
            const std::lock_guard<std::mutex> inner(l->m_lock);
            if (l->m_queue.size() >= kQueueLimit) {
                l->m_queue.pop_front();
                ++l->m_dropped;
            }
            l->m_queue.push_back(json);
        }
        l->m_wake.notify_one();
    }
}

void CEventHub::Close() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    for (const std::shared_ptr<CListener>& l : m_listeners) {
        {
            const std::lock_guard<std::mutex> inner(l->m_lock);
            l->m_closed = true;
        }
        l->m_wake.notify_all();
    }
}

}  // namespace vx::service
