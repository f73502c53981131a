// Millisecond tick, sleep, a thread's CPU time and local time.
#pragma once

#include <cstdint>

namespace vx {

// Milliseconds since an arbitrary start; wraps at 2^32 like GetTickCount. Compare ticks by unsigned
// subtraction only: (now - then) is right across the wrap.
std::uint32_t TickCount();

// Test seam: shifts every later TickCount by offset (tests start the counter near its wrap).
void SetTickOffsetForTesting(std::uint32_t offset);

void SleepMs(std::uint32_t ms);

// CPU seconds (user and system) the calling thread has spent so far: what a piece of work run on one
// thread costs, apart from the rest of the process.
double ThreadCpuSeconds();

struct LocalTime {
    int year;    // e.g. 2026
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;  // 0-59
    int second;  // 0-59
    int millisecond;
};

LocalTime GetLocalTimeNow();

}  // namespace vx
