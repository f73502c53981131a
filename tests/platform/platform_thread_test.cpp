/*
 * Checks starting, waiting for, asking and closing threads through the platform's handle
 * functions. A Gate shared between test and thread holds the thread back until the test opens it,
 * so the running state can be examined without relying on timing. The thread records its id before
 * and after the gate, may close its own handle, and ends with a fixed exit code for the test to
 * read.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/Time.h"
#include "platform/Types.h"
#include "test_platform_util.h"

namespace vx {
namespace {

// Lives on the test's stack and is used by both threads at once, hence the atomics; it must
// outlive the thread's last access to it.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<std::uint32_t> seenId{0};
    std::atomic<std::uint32_t> secondId{0};
    std::atomic<bool> finished{false};
    std::atomic<ThreadHandle> ownHandle{nullptr};  // closed by the thread itself when set
};

std::uint32_t GatedProc(void* arg) {
    auto* gate = static_cast<Gate*>(arg);
    gate->seenId = CurrentThreadId();
    while (!gate->open) SleepMs(1);
    gate->secondId = CurrentThreadId();
    // exchange takes the handle and leaves null in one step, so it is closed once here and the
    // test can see that it was taken.
    if (ThreadHandle own = gate->ownHandle.exchange(nullptr)) ThreadCloseHandle(own);
    // The last access to the gate: the test may see this and destroy the gate while the thread is
    // still returning.
    gate->finished = true;
    return 42;
}

TEST(Thread, ReportsStillActiveThenItsExitCode) {
    Gate gate;
    std::uint32_t id = 0;
    ThreadHandle h = ThreadStart(GatedProc, &gate, &id);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(id, 0u);

    std::uint32_t code = 0;
    ASSERT_TRUE(ThreadGetExitCode(h, &code));
    EXPECT_EQ(code, kStillActive);
    // A timeout of 0 only polls: false means still running, and nothing blocks.
    EXPECT_FALSE(ThreadWait(h, 0));

    gate.open = true;
    ASSERT_TRUE(ThreadWait(h, 20000));
    EXPECT_TRUE(ThreadWait(h, 0)) << "an ended thread stays ended";
    ASSERT_TRUE(ThreadGetExitCode(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.seenId.load(), id) << "the id the creator got is the thread's own";
    EXPECT_EQ(gate.secondId.load(), id) << "the id is stable for the thread's life";
    EXPECT_NE(CurrentThreadId(), id);
    EXPECT_EQ(CurrentThreadId(), CurrentThreadId());
    ThreadCloseHandle(h);
}

TEST(Thread, HandleOfARunningThreadMayBeClosedByEitherSide) {
    // Closed by the creator while the thread runs, and by the thread itself: the thread goes on and ends.
    for (const bool closedByThread : {false, true}) {
        SCOPED_TRACE(closedByThread ? "closed by the thread" : "closed by the creator");
        Gate gate;
        std::uint32_t id = 0;
        ThreadHandle h = ThreadStart(GatedProc, &gate, &id);
        ASSERT_NE(h, nullptr);
        if (closedByThread) {
            // Stored before the gate opens, so the thread is sure to find it when it looks.
            gate.ownHandle = h;
        } else {
            ThreadCloseHandle(h);
        }
        gate.open = true;
        // With the handle closed there is nothing left to wait on, so the end is seen through the
        // flag.
        EXPECT_TRUE(test::WaitUntil([&] { return gate.finished.load(); }));
        EXPECT_EQ(gate.ownHandle.load(), nullptr);
    }
}

TEST(Thread, IdsDifferBetweenLiveThreadsAndAreNeverZero) {
    std::atomic<std::uint32_t> a{0}, b{0};
    std::thread ta([&] { a = CurrentThreadId(); });
    std::thread tb([&] { b = CurrentThreadId(); });
    ta.join();
    tb.join();
    EXPECT_NE(a.load(), 0u);
    EXPECT_NE(b.load(), 0u);
    EXPECT_NE(a.load(), b.load());
    EXPECT_NE(CurrentThreadId(), 0u);
}

TEST(Thread, NullHandleCannotBeAsked) {
    std::uint32_t code = 7;
    EXPECT_FALSE(ThreadGetExitCode(nullptr, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(ThreadWait(nullptr, 0));
    EXPECT_EQ(ThreadStart(nullptr, nullptr, nullptr), nullptr);
}

// A start that fails says why with the system's number, whatever errno held before; one that succeeds
// leaves the caller's value alone.
TEST(Thread, FailedStartReportsItsError) {
    int error = 0;
    // Cleared first, so that EINVAL must come from the failed start and not from a leftover errno.
    errno = 0;
    EXPECT_EQ(ThreadStart(nullptr, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, EINVAL);

    Gate gate;
    // Opened before the start, so the thread runs straight through and needs no further signal.
    gate.open = true;
    std::uint32_t id = 0;
    error = -1;
    ThreadHandle h = ThreadStart(GatedProc, &gate, &id, &error);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(error, -1);
    EXPECT_TRUE(ThreadWait(h, 10000));
    ThreadCloseHandle(h);
}

}  // namespace
}  // namespace vx
