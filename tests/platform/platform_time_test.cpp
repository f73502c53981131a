/*
 * Checks the millisecond counter, the CPU time of a thread and the local clock against independent
 * evidence. The counter is shifted close to its 32-bit wrap to prove that unsigned differences
 * survive it; the CPU figure is compared between a busy and a sleeping thread; the local time is
 * converted back and must fit between two readings of the C clock.
 */
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "test_platform_util.h"

namespace vx {
namespace {

// Puts the offset back in its destructor, so that a failed ASSERT, which returns early, does not
// shift the counter for later tests.
struct TickOffsetReset {
    ~TickOffsetReset() { SetTickOffsetForTesting(0); }
};

TEST(Tick, UnsignedDifferenceStaysRightAcrossTheWrap) {
    TickOffsetReset reset;
    // Put the counter 30 ms before its wrap and watch it wrap.
    SetTickOffsetForTesting(0u - TickCount() - 30u);
    const std::uint32_t before = TickCount();
    ASSERT_GT(before, 0xFFFFFF00u);
    std::uint32_t after = before;
    ASSERT_TRUE(test::WaitUntil([&] {
        after = TickCount();
        return after < before;
    })) << "the counter did not wrap";
    // Unsigned subtraction is modulo 2^32: from 0xFFFFFFE2, 30 ms before the wrap, to 5 the result
    // is 35.
    const std::uint32_t elapsed = after - before;
    EXPECT_GT(elapsed, 0u);
    EXPECT_LT(elapsed, 0x80000000u) << "ran backwards";
}

TEST(Tick, SleepAdvancesTheCounter) {
    const std::uint32_t before = TickCount();
    SleepMs(50);
    const std::uint32_t elapsed = TickCount() - before;
    // Asks for 30 of the 50 ms, leaving room for a counter that moves in coarse steps.
    EXPECT_GE(elapsed, 30u) << "the counter does not count milliseconds";
    EXPECT_LT(elapsed, 0x80000000u);
}

TEST(ThreadCpu, CountsTheCallingThreadsWorkAndNotTheOthers) {
    const double before = ThreadCpuSeconds();
    const std::uint32_t start = TickCount();
    // volatile keeps the compiler from removing the loop, which would leave no work to measure.
    volatile std::uint64_t sink = 0;
    // Stops after 20 seconds of real time if the CPU figure does not move; the ASSERT then reports
    // it.
    while (ThreadCpuSeconds() - before < 0.05 && TickCount() - start < 20000u)
        for (std::uint64_t i = 0; i < 10000; ++i) sink = sink + i;
    ASSERT_GE(ThreadCpuSeconds() - before, 0.05) << "work on this thread does not move its CPU time";
    // A thread that only sleeps has spent next to nothing of it: the figure is per thread, not the process's.
    double sleeper = -1.0;
    std::thread t([&] {
        SleepMs(100);
        sleeper = ThreadCpuSeconds();
    });
    t.join();
    EXPECT_GE(sleeper, 0.0);
    EXPECT_LT(sleeper, 0.025);
}

TEST(LocalTime, AgreesWithTheCRuntimeClock) {
    const std::time_t lo = std::time(nullptr);
    const LocalTime now = GetLocalTimeNow();
    const std::time_t hi = std::time(nullptr);

    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_GE(now.hour, 0);
    EXPECT_LE(now.hour, 23);
    EXPECT_GE(now.minute, 0);
    EXPECT_LE(now.minute, 59);
    EXPECT_GE(now.second, 0);
    EXPECT_LE(now.second, 59);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);

    std::tm parts{};
    // std::tm counts years from 1900 and months from 0.
    parts.tm_year = now.year - 1900;
    parts.tm_mon = now.month - 1;
    parts.tm_mday = now.day;
    parts.tm_hour = now.hour;
    parts.tm_min = now.minute;
    parts.tm_sec = now.second;
    // A negative value makes mktime work out for itself whether daylight saving applies.
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    // One second of slack each way for the time zone's daylight-saving guess and rounding.
    EXPECT_GE(t, lo - 1);
    EXPECT_LE(t, hi + 1);
}

}  // namespace
}  // namespace vx
