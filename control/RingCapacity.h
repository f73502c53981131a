// Slots of a stream's ring buffers, sized by its pre-record seconds when the buffers are created. A host
// that must know how far back a stream can reach asks the same rule.
#pragma once

#include <cstdint>

// Slots for a ring buffer created now, from the stream's pre-record seconds; 0 when they are out of range
// (a pre-record time far below zero or so large that the count would not fit).
inline int RingCapacity(std::int32_t preRecTime, bool video) {
    const std::int64_t pre = preRecTime;
    const std::int64_t extra = pre > 0 ? 30 : 0;
    const std::int64_t slots = video ? (pre + 2) * 25 + extra : pre * 25 + 30 + extra;
    if (slots < 1 || slots > INT32_MAX) return 0;
    return static_cast<int>(slots);
}
