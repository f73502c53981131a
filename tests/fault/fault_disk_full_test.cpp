// The disk fills in the middle of a file (a small tmpfs): the file is closed early and never renamed into
// an AVI with a hole; the record thread waits on the storage check and records again when space returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "control/StorageSeam.h"
#include "platform/Storage.h"
#include "test_ctrl.h"
#include "test_fault_feed.h"
#include "test_fault_tmpfs.h"
#include "test_fault_writer.h"

namespace {

namespace fs = std::filesystem;

// Fills the folder with one file until about leave bytes are free.
void FillUpTo(const vx::test::fault::CTmpfs& disk, const std::string& name, std::uint64_t leave) {
    std::ofstream out(disk.Path() + "/" + name, std::ios::binary);
    const std::vector<char> block(64 * 1024, 'x');
    while (disk.FreeBytes() > leave + block.size() &&
           out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        out.flush();
    }
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The storage check sees the tmpfs as the big disk it stands for while a few MiB are free, and as full
// once the recording has filled it.
bool ScaledFreeBytes(const std::string& location, std::uint64_t* pFreeBytes) {
    std::uint64_t real = 0;
    if (!vx::StorageFreeBytes(location, &real)) return false;
    *pFreeBytes = real >= (3u << 20) ? (1ull << 40) : real;
    return true;
}

}  // namespace

// A piece that reaches the disk only in part leaves a hole in the movi data: the file is given up (closed,
// left under its temporary name) even if space comes back before the file ends. The next file is whole.
TEST(FaultDiskFull, ShortWriteNeverBecomesARenamedFile) {
    vx::test::fault::CTmpfs disk("short", 4);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs mount here";
    {
        vx::test::fault::CWriterFixture f("short_write", disk.Path());
        vx::test::CTraceCapture traces;
        FillUpTo(disk, "filler", 1u << 20);
        ASSERT_EQ(f.Begin(), 0);
        const std::vector<BYTE> frame(100 * 1024, 0x5A);
        int refused = 0;
        for (int i = 0; i < 50; ++i) {
            if (i == 30) fs::remove(disk.Path() + "/filler");  // space is back before the file ends
            const int r = f.writer->AddVideo(i % 10 == 0 ? 1 : 0, frame.data(), static_cast<int>(frame.size()));
            if (r != 0) {
                EXPECT_EQ(r, -6) << i;
                ++refused;
            }
        }
        EXPECT_GT(refused, 0);
        EXPECT_GE(traces.Count(f.writer.get(), "fwrite(size="), 1);
        // Said in words, not only as a number.
        bool saidFull = false;
        for (const std::string& m : traces.Messages(f.writer.get())) {
            saidFull = saidFull || (m.find("write of ") == 0 && m.find("(disk full)") != std::string::npos);
        }
        EXPECT_TRUE(saidFull);
        ASSERT_EQ(f.writer->End(), CAviFileWriter::kWriteFailed);
        EXPECT_EQ(vx::test::fault::CheckFolder(disk.Path()), "");
        const std::vector<std::string> left = Names(disk.Path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(EndsWith(left[0], ".tmp")) << left[0];
        f.SoundFile(3);
        EXPECT_EQ(Names(disk.Path()).size(), 2u);
    }
}

// Through the control: the recording fills the disk, its file ends as a temporary file, the task waits on
// the storage check without ending, and when the space is freed it records a new, whole file.
TEST(FaultDiskFull, RecordingResumesWhenSpaceReturns) {
    vx::test::fault::CTmpfs disk("full", 8);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs mount here";
    vx::control::SetFreeBytesQueryForTesting(&ScaledFreeBytes);
    {
        vx::test::CTraceCapture traces;
        auto ctrl = vx::test::ctrl::MakeControl();
        auto sink = std::make_shared<vx::test::ctrl::CRecordingSink>();
        ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
        vx::test::ctrl::AddStream(*ctrl, 8);
        vx::test::fault::CPacedFeeder feeder(*ctrl, 8, 60000);  // about 1.5 MB a second
        ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return feeder.VideoCount() >= 30; }));
        const vx::CBstr path = vx::test::ctrl::Wide(disk.Path());
        std::int32_t id = -99;
        ctrl->BeginFileEx(8, path.Get(), 0, 600, 6, -1, &id);
        ASSERT_GE(id, 0);

        // The first file fills the disk before its 6 s are up, ends, and the next check finds no space.
        const char* kNoSpace = "freespace is too small when fork new record task, stop recording\n";
        ASSERT_TRUE(vx::test::ctrl::PumpUntil(
            *ctrl, [&] { return traces.Contains(kNoSpace); }, 30000));
        ASSERT_EQ(sink->events.size(), 2u);
        EXPECT_EQ(sink->events[1].kind, vx::test::ctrl::Event::End);
        std::int32_t exists = 99;
        ctrl->ExistFileStatus(id, &exists);
        EXPECT_EQ(exists, 0);
        EXPECT_EQ(vx::test::fault::CheckFolder(disk.Path()), "");
        for (const std::string& name : Names(disk.Path())) {
            EXPECT_TRUE(EndsWith(name, ".tmp")) << name << ": a full disk cannot have finished the file";
        }

        // Space returns: the waiting task begins a new file, which is whole when the recording is stopped.
        for (const std::string& name : Names(disk.Path())) fs::remove(disk.Path() + "/" + name);
        ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return sink->events.size() >= 3; }));
        const int at = feeder.VideoCount();
        ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return feeder.VideoCount() >= at + 12; }));
        ctrl->StopAll();
        ctrl->PumpMessages(0);
        feeder.Stop();

        ASSERT_EQ(sink->events.size(), 4u);
        for (std::size_t i = 0; i < 4; i += 2) {
            EXPECT_EQ(sink->events[i].kind, vx::test::ctrl::Event::Begin) << i;
            EXPECT_EQ(sink->events[i + 1].kind, vx::test::ctrl::Event::End) << i;
            EXPECT_EQ(sink->events[i].path, sink->events[i + 1].path) << i;
            EXPECT_EQ(sink->events[i + 1].fileId, id) << i;
        }
        EXPECT_EQ(vx::test::fault::CheckFolder(disk.Path()), "");
        EXPECT_TRUE(fs::exists(sink->events[3].path)) << sink->events[3].path;
    }
    vx::control::SetFreeBytesQueryForTesting(nullptr);
}
