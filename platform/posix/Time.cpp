/*
 * Supplies a wrapping millisecond tick, a sleep, the calling thread's CPU time and the local time
 * of day. The tick uses the monotonic clock, so setting the system time does not make it jump;
 * GetLocalTimeNow does follow such a change.
 */
#include "platform/Time.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<std::uint32_t> g_tickOffset{0};

}  // namespace

namespace vx {

std::uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Only the low 32 bits count: the tick wraps like GetTickCount.
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // The unsigned sum wraps: 1000 ms with an offset of 4294967295 gives 999.
    return static_cast<std::uint32_t>(ms) + g_tickOffset.load(std::memory_order_relaxed);
}

void SetTickOffsetForTesting(std::uint32_t offset) { g_tickOffset.store(offset, std::memory_order_relaxed); }

void SleepMs(std::uint32_t ms) {
    // nanosleep wants less than a second in the nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // A signal cuts nanosleep short; sleep the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

double ThreadCpuSeconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

LocalTime GetLocalTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    // tm counts years from 1900 and months from 0.
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec > 59 ? 59 : parts.tm_sec,  // a leap second keeps the 0-59 range
                     static_cast<int>(ts.tv_nsec / 1000000L)};
}

}  // namespace vx
