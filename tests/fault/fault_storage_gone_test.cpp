// The storage folder disappears while a recording runs: nothing crashes, the task keeps checking, records
// again once the folder is back, and StopAll ends it within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "control/StorageSeam.h"
#include "platform/Storage.h"
#include "test_ctrl.h"
#include "test_fault_feed.h"

namespace {

namespace fs = std::filesystem;

// The real query of the location, with any existing folder counted as roomy.
bool RoomyWhereItExists(const std::string& location, std::uint64_t* pFreeBytes) {
    std::uint64_t real = 0;
    if (!vx::StorageFreeBytes(location, &real)) return false;
    *pFreeBytes = 1ull << 40;
    return true;
}

int Count(const std::vector<vx::test::ctrl::Event>& events, vx::test::ctrl::Event::Kind kind) {
    int n = 0;
    for (const vx::test::ctrl::Event& e : events) n += e.kind == kind ? 1 : 0;
    return n;
}

}  // namespace

// back: the folder returns and is recorded into before the stop; otherwise the task is stopped while it
// waits for the folder, between files.
void RemoveFolderWhileRecording(bool back) {
#ifdef _WIN32
    // Windows refuses to remove a folder that holds an open file: the case cannot arise there.
    GTEST_SKIP() << "a folder with an open file cannot be removed on Windows";
#endif
    vx::control::SetFreeBytesQueryForTesting(&RoomyWhereItExists);
    {
        vx::test::CTempFolder parent("gone");
        const std::string folder = parent.Path() + "/rec";
        fs::create_directories(folder);
        vx::test::CTraceCapture traces;
        auto ctrl = vx::test::ctrl::MakeControl();
        auto sink = std::make_shared<vx::test::ctrl::CRecordingSink>();
        ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
        vx::test::ctrl::AddStream(*ctrl, 8);
        vx::test::fault::CPacedFeeder feeder(*ctrl, 8, 2000);
        const vx::CBstr path = vx::test::ctrl::Wide(folder);
        std::int32_t id = -99;
        ctrl->BeginFileEx(8, path.Get(), 0, 600, 2, -1, &id);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(
            vx::test::ctrl::PumpUntil(*ctrl, [&] { return Count(sink->events, vx::test::ctrl::Event::Begin) >= 1; }));

        // The folder goes with the open file in it; the file ends on time and the next check fails.
        fs::remove_all(folder);
        const char* kNoSpace = "freespace is too small when fork new record task, stop recording\n";
        ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return traces.Contains(kNoSpace); }));
        std::int32_t exists = 99;
        ctrl->ExistFileStatus(id, &exists);
        EXPECT_EQ(exists, 0);
        const std::size_t beforeBack = sink->events.size();

        if (back) {
            // Back again: the task records into it.
            fs::create_directories(folder);
            ASSERT_TRUE(vx::test::ctrl::PumpUntil(
                *ctrl, [&] { return Count(sink->events, vx::test::ctrl::Event::Begin) >= 2; }));
            EXPECT_GT(sink->events.size(), beforeBack);
            // Stopped inside that file (2 s long): it is finished, renamed and reported by the stop.
        }

        const auto t0 = std::chrono::steady_clock::now();
        ctrl->StopAll();
        const auto stopMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(stopMs, 4000) << "StopAll waits about 3 s at most";
        ctrl->PumpMessages(0);
        feeder.Stop();

        // Every begun file ended once; a task stopped between files reports its last file once more (the
        // stop operations always fire the end of the file a task wrote last). The folder's files are sound.
        std::map<std::string, int> begun, ended;
        std::string last;
        for (const vx::test::ctrl::Event& e : sink->events) {
            EXPECT_EQ(e.fileId, id);
            (e.kind == vx::test::ctrl::Event::Begin ? begun : ended)[e.path] += 1;
            if (e.kind == vx::test::ctrl::Event::Begin) last = e.path;
        }
        for (const auto& b : begun) EXPECT_EQ(b.second, 1) << b.first;
        if (!back) begun[last] += 1;
        EXPECT_EQ(begun, ended);
        EXPECT_EQ(sink->events.back().kind, vx::test::ctrl::Event::End);
        EXPECT_EQ(sink->events.back().path, last);
        if (back) {
            EXPECT_TRUE(fs::exists(last)) << last;
        }
        EXPECT_EQ(vx::test::fault::CheckFolder(folder), "");
    }
    vx::control::SetFreeBytesQueryForTesting(nullptr);
}

TEST(FaultStorageGone, FolderRemovedAndBack) { RemoveFolderWhileRecording(true); }
TEST(FaultStorageGone, StoppedWhileTheFolderIsGone) { RemoveFolderWhileRecording(false); }
