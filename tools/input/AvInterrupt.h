// What a blocking libavformat call polls (its interrupt callback): the caller's stop, the deadline of the
// call in progress, and the bytes it read from a source that cannot seek.
#pragma once

#include <cstdint>
#include <functional>

#include "tools/input/Clock.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace vx::tool {

struct CInterrupt {
    std::function<bool()> m_interrupted;
    CSteadyClock m_clock;
    double m_deadline_ms = 0.0;  // 0: none
    bool m_timed_out = false;
    const AVIOContext* m_pb = nullptr;  // the input's bytes, when they are guarded
    std::int64_t m_bytes_from = 0;      // their position when the call in progress began
    std::int64_t m_bytes_limit = 0;     // what it may read
    bool m_too_large = false;

    // A call that may read up to limit bytes begins now.
    void Guard(std::int64_t limit) {
        m_bytes_from = m_pb != nullptr ? m_pb->pos : 0;
        m_bytes_limit = limit;
        m_too_large = false;
    }

    void Arm(double timeoutMs) {
        m_deadline_ms = timeoutMs > 0.0 ? m_clock.NowMs() + timeoutMs : 0.0;
        m_timed_out = false;
    }
};

// The interrupt callback of a format context whose opaque is a CInterrupt: 1 abandons the call.
int InterruptTrampoline(void* opaque);

}  // namespace vx::tool
