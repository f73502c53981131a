#include "platform/Time.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<std::uint32_t> g_tickOffset{0};

}  // namespace

namespace vx {

std::uint32_t TickCount() { return GetTickCount() + g_tickOffset.load(std::memory_order_relaxed); }

void SetTickOffsetForTesting(std::uint32_t offset) { g_tickOffset.store(offset, std::memory_order_relaxed); }

void SleepMs(std::uint32_t ms) { Sleep(ms); }

LocalTime GetLocalTimeNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace vx
