// What of a file survives a crash or a power cut, driven through the writer directly: the header block in
// the file as soon as it begins, pending chunks in it within half a second of the stream or of the clock,
// and for every finished file the order write, data sync, rename, folder sync (seen through the platform's
// seam); a failing sync keeps the temporary name and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Durable.h"
#include "platform/Time.h"
#include "record/AviFileWriter.h"
#include "record/AviHeader.h"
#include "record/RecordTask.h"
#include "test_task_util.h"

using namespace vx::test::task;
namespace fs = std::filesystem;

namespace {

struct Fixture : WriterFixture {
    explicit Fixture(const std::string& tag) : WriterFixture(tag, true) {}
    std::string TmpPath() const { return writer->GetFilePath() + ".tmp"; }
};

struct Step {
    vx::DurableStep step;
    const void* stream;
    std::string path;
};

// A leaf, never destroyed through its interface.
class CStepLog final : public vx::IDurableProbe {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    CStepLog() { vx::SetDurableProbeForTesting(this); }
    ~CStepLog() { vx::SetDurableProbeForTesting(nullptr); }
    bool Allow(vx::DurableStep step, const void* stream, const std::string& path) override {
        m_steps.push_back({step, stream, path});
        return !(step == vx::DurableStep::kSync && m_failSync) && !(m_refusing && step == m_refuse);
    }
    std::vector<Step> m_steps;  // the writer's calls come from the test's own thread
    bool m_failSync = false;
    bool m_refusing = false;  // every m_refuse step fails
    vx::DurableStep m_refuse = vx::DurableStep::kWrite;
};

struct TickOffset {
    explicit TickOffset(std::uint32_t ms) { vx::SetTickOffsetForTesting(ms); }
    ~TickOffset() { vx::SetTickOffsetForTesting(0); }
};

std::uint64_t OnDisk(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

}  // namespace

// At a low and at a high bit rate, 25 frames per second with audio between: whatever lies more than half a
// second of stream time behind the newest frame is in the file, and the 2 MiB rule still writes big pieces.
TEST(TaskDurable, PendingChunksReachTheFileWithinHalfASecondOfTheStream) {
    struct Case {
        const char* name;
        std::size_t videoBytes;  // per frame
    } cases[] = {{"300 kbit/s", 1500}, {"8 Mbit/s", 40000}, {"80 Mbit/s", 400000}};
    for (const Case& c : cases) {
        Fixture f(std::string("flush-") + c.name);
        ASSERT_EQ(f.Begin(), 0);
        EXPECT_EQ(OnDisk(f.TmpPath()), AVI_FILE_HEADER_AV::kSize) << c.name << ": the header block is whole at once";
        std::vector<std::uint64_t> endAt;  // file length once the chunks of frames 0..i are in it
        std::uint64_t length = AVI_FILE_HEADER_AV::kSize;
        const std::vector<std::uint8_t> video(c.videoBytes, 0x41), audio(320, 0x7F);
        for (int i = 0; i < 100; ++i) {
            const double ts = 40.0 * i;
            ASSERT_EQ(f.writer->AddVideo(i % 25 == 0, video.data(), static_cast<int>(video.size())), 0);
            f.writer->FlushIfDue(&ts);
            ASSERT_EQ(f.writer->AddAudio(audio.data(), static_cast<int>(audio.size())), 0);
            f.writer->FlushIfDue(&ts);
            length += 8 + video.size() + 8 + audio.size();
            endAt.push_back(length);
            const int behind = i - 13;  // 13 frames of 40 ms: more than half a second behind frame i
            if (behind >= 0) {
                ASSERT_GE(OnDisk(f.TmpPath()), endAt[static_cast<std::size_t>(behind)]) << c.name << " frame " << i;
            }
        }
        f.writer->End();
    }
}

// A stream that stops leaves nothing pending for long: the wall clock flushes what waits.
TEST(TaskDurable, PendingChunksReachTheFileWithinHalfASecondOfTheClock) {
    Fixture f("flush-clock");
    ASSERT_EQ(f.Begin(), 0);
    const std::vector<std::uint8_t> frame(5000, 0x41);
    ASSERT_EQ(f.writer->AddVideo(1, frame.data(), 5000), 0);
    const double ts = 0.0;
    f.writer->FlushIfDue(&ts);
    f.writer->FlushIfDue(nullptr);
    EXPECT_EQ(OnDisk(f.TmpPath()), AVI_FILE_HEADER_AV::kSize) << "flushed before its time";
    {
        TickOffset later(600);
        f.writer->FlushIfDue(nullptr);
        EXPECT_EQ(OnDisk(f.TmpPath()), AVI_FILE_HEADER_AV::kSize + 8 + 5000);
    }
    f.writer->End();
}

// Two files one after the other: each is written, synced, renamed and its folder synced, in that order, and
// nothing is written to a file after its sync.
TEST(TaskDurable, EachFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
    Fixture f("order");
    CStepLog log;
    std::vector<std::string> tmpPaths;
    for (int file = 0; file < 2; ++file) {
        ASSERT_EQ(f.Begin(), 0);
        tmpPaths.push_back(f.TmpPath());
        const std::vector<std::uint8_t> frame(3000, 0x41);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(f.writer->AddVideo(i == 0, frame.data(), 3000), 0);
        ASSERT_EQ(f.writer->End(), 0);
        EXPECT_TRUE(fs::exists(f.writer->GetFilePath()));
        EXPECT_FALSE(fs::exists(tmpPaths.back()));
    }
    ASSERT_NE(tmpPaths[0], tmpPaths[1]);
    std::size_t at = 0;
    for (int file = 0; file < 2; ++file) {
        ASSERT_LT(at, log.m_steps.size());
        const void* stream = log.m_steps[at].stream;
        int writes = 0;
        while (at < log.m_steps.size() && log.m_steps[at].step == vx::DurableStep::kWrite) {
            EXPECT_EQ(log.m_steps[at].stream, stream) << "file " << file;
            ++writes, ++at;
        }
        EXPECT_GE(writes, 3) << "header, chunks and index, header again";
        ASSERT_LE(at + 3, log.m_steps.size()) << "file " << file;
        EXPECT_EQ(log.m_steps[at].step, vx::DurableStep::kSync) << "file " << file;
        EXPECT_EQ(log.m_steps[at].stream, stream);
        EXPECT_EQ(log.m_steps[at + 1].step, vx::DurableStep::kRename) << "file " << file;
        EXPECT_EQ(log.m_steps[at + 1].path, tmpPaths[static_cast<std::size_t>(file)]);
        EXPECT_EQ(log.m_steps[at + 2].step, vx::DurableStep::kFolderSync) << "file " << file;
        EXPECT_EQ(log.m_steps[at + 2].path, f.dir.Path());
        at += 3;
    }
    EXPECT_EQ(at, log.m_steps.size());
}

TEST(TaskDurable, FailingSyncKeepsTheTemporaryNameWithATrace) {
    Fixture f("sync-fails");
    CTraceCapture traces;
    CStepLog log;
    log.m_failSync = true;
    f.running = 1;
    ASSERT_EQ(f.Begin(), 0);
    const std::vector<std::uint8_t> frame(3000, 0x41);
    ASSERT_EQ(f.writer->AddVideo(1, frame.data(), 3000), 0);
    const std::string tmp = f.TmpPath();
    ASSERT_EQ(f.writer->End(), CAviFileWriter::kSyncFailed);
    EXPECT_TRUE(fs::exists(tmp));
    EXPECT_FALSE(fs::exists(f.writer->GetFilePath()));
    EXPECT_EQ(traces.Count(f.writer.get(), "sync to disk failed"), 1);
    for (const Step& s : log.m_steps) {
        EXPECT_NE(s.step, vx::DurableStep::kRename);
        EXPECT_NE(s.step, vx::DurableStep::kFolderSync);
    }
}

// The end of a file gives its first failed step; the file keeps its temporary name unless only the folder's
// sync failed, and the next file starts without the error.
TEST(TaskDurable, EndGivesTheFirstFailedStep) {
    struct Case {
        const char* name;
        vx::DurableStep step;
        int code;
        bool renamed;
    };
    const Case cases[] = {
        {"write", vx::DurableStep::kWrite, CAviFileWriter::kWriteFailed, false},
        {"sync", vx::DurableStep::kSync, CAviFileWriter::kSyncFailed, false},
        {"rename", vx::DurableStep::kRename, CAviFileWriter::kRenameFailed, false},
        {"folder sync", vx::DurableStep::kFolderSync, CAviFileWriter::kSyncFailed, true},
    };
    const std::vector<std::uint8_t> frame(3000, 0x41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("end-fails");
        CStepLog log;
        ASSERT_EQ(f.Begin(), 0);
        ASSERT_EQ(f.writer->AddVideo(1, frame.data(), 3000), 0);
        const std::string tmp = f.TmpPath();
        log.m_refuse = c.step;
        log.m_refusing = true;
        EXPECT_EQ(f.writer->End(), c.code);
        EXPECT_EQ(fs::exists(tmp), !c.renamed);
        EXPECT_EQ(fs::exists(f.writer->GetFilePath()), c.renamed);
        log.m_refusing = false;
        ASSERT_EQ(f.Begin(), 0);
        ASSERT_EQ(f.writer->AddVideo(1, frame.data(), 3000), 0);
        EXPECT_EQ(f.writer->End(), 0);
    }
}

// A recording whose file cannot be synced: the record thread hears of it and says so.
TEST(TaskDurable, RecordThreadSeesTheFailedEnd) {
    CTempFolder dir("end-fails-thread");
    CFakeHost host;
    auto link = std::make_shared<CRecordHostLink>(&host);
    CTraceCapture traces;
    CStepLog log;
    log.m_failSync = true;
    const Media media = MakeMedia("H264", "", 3, dir.Path());
    Stream stream(media);
    CFeeder feeder(media, stream.entry.pVideoRingBuffer, nullptr);
    feeder.PushUntil(1000);
    const RECORD_TASK_PARAM p = stream.Param(1, 1, 1);
    auto task = std::make_shared<CRecordTask>(&p, link, -1);
    task->SetStorageBase(dir.Path().c_str());
    ASSERT_EQ(task->Start(task), 1);
    feeder.StartRealTime();
    ASSERT_TRUE(WaitFor([&] { return task->IsDone(); }, 20000));
    feeder.Stop();
    link->Detach();
    EXPECT_EQ(traces.Count(task.get(), "record end failed, reader = "), 1);
    EXPECT_TRUE(fs::exists(task->GetFilePath() + ".tmp"));
}
