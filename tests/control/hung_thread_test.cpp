// A record thread that hangs in a file write: stops return without it, and it ends later on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "record/RecordTask.h"
#include "test_ctrl.h"

using vx::test::CTempFolder;
using vx::test::CTraceCapture;
using vx::test::ctrl::CFeeder;
using vx::test::ctrl::CRecordingSink;
using vx::test::ctrl::Event;

namespace {

constexpr std::uint32_t kHangMs = 10000;

bool WaitNoLiveThreads() {
    for (int i = 0; i < 3000 && CVexmoraCtrl::LiveRecordThreads() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return CVexmoraCtrl::LiveRecordThreads() == 0;
}

TEST(HungRecordThread, StopsGiveUpTheThreadWhichEndsLaterOnItsOwn) {
    CTempFolder folder("hung");
    auto sink = std::make_shared<CRecordingSink>();
    auto ctrl = vx::test::ctrl::MakeControl();
    ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
    vx::test::ctrl::AddStream(*ctrl, 1);
    vx::test::ctrl::AddStream(*ctrl, 2);
    std::vector<std::unique_ptr<CFeeder>> feeders;
    feeders.push_back(std::make_unique<CFeeder>(*ctrl, 1));
    feeders.push_back(std::make_unique<CFeeder>(*ctrl, 2));
    auto path = vx::test::ctrl::Wide(folder.Path());
    std::int32_t a = -1, b = -1;
    ctrl->BeginFileEx(1, path.Get(), 0, 600, 600, -1, &a);
    ctrl->BeginFileEx(2, path.Get(), 0, 600, 600, -1, &b);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return sink->events.size() >= 2; }));
    // From now on every file write of both threads hangs, at the latest when the stop ends the file.
    for (std::int32_t s : {1, 2})
        CVexmoraCtrlTestAccess::Entry(*ctrl, s)->pRecordTask[0]->SetWriteHangForTesting(kHangMs);

    std::int32_t r = 99;
    ctrl->StopFile(a, &r);
    EXPECT_EQ(r, 0);
    EXPECT_GT(CVexmoraCtrl::LiveRecordThreads(), 0) << "StopFile returned without waiting for the hung thread";
    EXPECT_EQ(sink->events.back().kind, Event::End);
    EXPECT_EQ(sink->events.back().fileId, a);
    ctrl->ExistFileStatus(a, &r);
    EXPECT_EQ(r, -1);

    {
        CTraceCapture traces;
        feeders.clear();
        ctrl.reset();  // StopAll of the second, hung recording, then the control goes
        bool reported = false;
        for (const std::string& m : traces.Messages()) {
            reported = reported || m.find("StopAll(): thread terminated, file id=") == 0;
        }
        EXPECT_TRUE(reported);
    }
    EXPECT_GT(CVexmoraCtrl::LiveRecordThreads(), 0);
    EXPECT_EQ(sink->events.back().fileId, b);
    // The threads wake up on tasks, ring buffers and a host link that are still alive, and end.
    EXPECT_TRUE(WaitNoLiveThreads());
}

}  // namespace
