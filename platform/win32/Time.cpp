/*
 * Supplies tick counts, sleeping, per-thread CPU time and local wall-clock time from Win32 calls.
 */
#include "platform/Time.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<std::uint32_t> g_tickOffset{0};

}  // namespace

namespace vx {

// Unsigned addition wraps at 2^32: a count of 0xFFFFFFF0 with offset 0x20 gives 0x10. Relaxed
// order is enough because the offset guards no other data.
std::uint32_t TickCount() { return GetTickCount() + g_tickOffset.load(std::memory_order_relaxed); }

void SetTickOffsetForTesting(std::uint32_t offset) { g_tickOffset.store(offset, std::memory_order_relaxed); }

void SleepMs(std::uint32_t ms) { Sleep(ms); }

double ThreadCpuSeconds() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0.0;
    // Both in units of 100 ns.
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // Kernel and user time are summed: 15,000,000 ticks give 1.5 seconds.
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}

LocalTime GetLocalTimeNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace vx
