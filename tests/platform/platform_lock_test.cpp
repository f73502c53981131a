/*
 * Checks with real threads that the lock can be entered again by its owner and keeps others out
 * until the last leave.
 */
#include "platform/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Time.h"

namespace vx {
namespace {

TEST(CriticalSection, OwnerReentersAndOthersWaitForTheOutermostLeave) {
    CCriticalSection cs;
    cs.Enter();
    cs.Enter();  // would deadlock with a plain mutex
    cs.Leave();

    std::atomic<bool> entered{false};
    std::thread other([&] {
        CAutoLock lock(cs);
        entered = true;
    });
    // Gives the other thread time to reach the lock; if one Leave were enough, entered would be
    // true by now.
    SleepMs(50);
    EXPECT_FALSE(entered) << "one Leave of two released the lock";
    cs.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, ExcludesOtherThreads) {
    CCriticalSection cs;
    int counter = 0;  // deliberately not atomic: only the lock protects it
    constexpr int kPerThread = 100000;
    auto work = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            CAutoLock lock(cs);
            CAutoLock again(cs);
            // A read and a separate write: without exclusion, two threads could read the same
            // value and one increment would be lost, leaving less than 200000.
            counter = counter + 1;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * kPerThread);
}

}  // namespace
}  // namespace vx
