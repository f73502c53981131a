// Packets the network lost on the way to an input, as libavformat's RTP reader tells them in its log (it
// has no other way to say so).
#pragma once

#include <atomic>
#include <cstdint>

namespace vx::tool {

// While it lives, the losses the reader of one format context tells are counted.
class CLossWatch {
public:
    CLossWatch() = default;
    CLossWatch(const CLossWatch&) = delete;
    CLossWatch& operator=(const CLossWatch&) = delete;
    ~CLossWatch();
    // context: the AVFormatContext whose RTP reader logs the losses.
    void Start(const void* context);
    std::int64_t Lost() const { return m_lost.load(); }

private:
    const void* m_context = nullptr;
    std::atomic<std::int64_t> m_lost{0};
};

}  // namespace vx::tool
