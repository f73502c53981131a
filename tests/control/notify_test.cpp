// Notifications posted by record threads reach the host's sinks on the host's thread.
#include <gtest/gtest.h>

#include <thread>

#include "record/RecordProcessMsg.h"
#include "test_ctrl.h"

using vx::test::ctrl::CRecordingSink;
using vx::test::ctrl::Event;

namespace {

// The caller owns the new record until PostRecordProcess accepts it. After a refusal the caller
// still has to free it with FreeRecordProcessMsg.
RECORD_PROCESS_MSG_ENTRY* NewRecord(std::int32_t type, std::int32_t fileId, const std::string& path) {
    auto* e = new RECORD_PROCESS_MSG_ENTRY;
    e->nType = type;
    e->nFileID = fileId;
    e->bstrStoragePath = vx::BstrFromMultiByte(path.c_str());
    return e;
}

// Pumps until n notifications were handled (bounded: a lost one fails the test instead of hanging).
int PumpUntil(CVexmoraCtrl& ctrl, int n) {
    // One pump call may handle several notifications, so the total can end above n. Callers
    // compare it for equality to catch surplus ones.
    int handled = 0;
    for (int i = 0; i < 1000 && handled < n; ++i) handled += ctrl.PumpMessages(50);
    return handled;
}

TEST(Notifications, TypeSelectsTheEventAndRecordsAreFreed) {
    auto ctrl = vx::test::ctrl::MakeControl();
    auto sink = std::make_shared<CRecordingSink>();
    ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
    IRecordHost& host = CVexmoraCtrlTestAccess::Host(*ctrl);
    vx::test::CTraceCapture traces;
    for (std::int32_t type : {1, 0, 2}) {
        ASSERT_TRUE(host.PostRecordProcess(NewRecord(type, 0x1234, "/rec/file.avi")));
    }
    ASSERT_EQ(PumpUntil(*ctrl, 3), 3);
    ASSERT_EQ(sink->events.size(), 3u);
    const Event::Kind kinds[] = {Event::Begin, Event::End, Event::End};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink->events[i].kind, kinds[i]);
        EXPECT_EQ(sink->events[i].fileId, 0x1234);
        EXPECT_EQ(sink->events[i].path, "/rec/file.avi");
    }
    EXPECT_EQ(sink->m_requestMediaParamCalls, 0);
    for (const char* t :
         {"Fire process begin event, record file /rec/file.avi\n",
          "after Fire process begin event. file /rec/file.avi\n", "Fire process end event, record file /rec/file.avi\n",
          "after Fire process end event. file /rec/file.avi\n"}) {
        EXPECT_TRUE(traces.Contains(t)) << t;
    }
    EXPECT_FALSE(host.PostRecordProcess(nullptr));
}

// With no sink advised, the records are still taken from the queue and counted as handled.
TEST(Notifications, WithoutSinksNothingIsCalledAndNothingLeaks) {
    auto ctrl = vx::test::ctrl::MakeControl();
    IRecordHost& host = CVexmoraCtrlTestAccess::Host(*ctrl);
    ASSERT_TRUE(host.PostRecordProcess(NewRecord(1, 1, "a")));
    ASSERT_TRUE(host.PostRecordProcess(NewRecord(0, 1, "a")));
    EXPECT_EQ(PumpUntil(*ctrl, 2), 2);
}

TEST(Notifications, FromSeveralThreadsInOrderOnTheOwnersThread) {
    auto ctrl = vx::test::ctrl::MakeControl();
    auto sink = std::make_shared<CRecordingSink>();
    ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
    IRecordHost& host = CVexmoraCtrlTestAccess::Host(*ctrl);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes. It serves as
        // the file id, so each event can be traced back to its poster.
        posters.emplace_back([&host, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread's records carry its number and a running count in the path.
                ASSERT_TRUE(host.PostRecordProcess(NewRecord(i % 2 == 0 ? 1 : 0, t, std::to_string(i))));
            }
        });
    }
    // Pumping starts while the threads are still posting, so handling and posting overlap.
    const int handled = PumpUntil(*ctrl, kThreads * kPerThread);
    for (auto& p : posters) p.join();
    ASSERT_EQ(handled, kThreads * kPerThread);
    // Holds the next expected count for each poster. Events of different threads may interleave
    // freely, but thread 2's fifth event must carry path "4" and be a begin, since 4 is even.
    int next[kThreads] = {};
    for (const Event& e : sink->events) {
        EXPECT_EQ(e.thread, std::this_thread::get_id());
        // The file id is used as an index into next, so its range is checked first.
        ASSERT_GE(e.fileId, 0);
        ASSERT_LT(e.fileId, kThreads);
        const int i = next[e.fileId]++;
        EXPECT_EQ(e.path, std::to_string(i)) << "thread " << e.fileId;
        EXPECT_EQ(e.kind, i % 2 == 0 ? Event::Begin : Event::End);
    }
    for (int n : next) EXPECT_EQ(n, kPerThread);
}

TEST(Notifications, QueuedWhenTheControlGoesAreFreedNotDelivered) {
    // Declared outside the block so that it outlives the control and can be inspected afterwards.
    auto sink = std::make_shared<CRecordingSink>();
    {
        auto ctrl = vx::test::ctrl::MakeControl();
        ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
        IRecordHost& host = CVexmoraCtrlTestAccess::Host(*ctrl);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(host.PostRecordProcess(NewRecord(1, i, "queued")));
        // Called with five records queued and no pump in between, so none of them can have reached
        // the sink yet.
        ctrl->FinalRelease();
        // After the window went, a post is refused and the poster keeps its record.
        RECORD_PROCESS_MSG_ENTRY* late = NewRecord(0, 9, "late");
        EXPECT_FALSE(host.PostRecordProcess(late));
        FreeRecordProcessMsg(late);
    }
    EXPECT_TRUE(sink->events.empty());
}

}  // namespace
