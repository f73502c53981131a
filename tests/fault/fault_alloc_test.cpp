// Allocation failures wherever the core answers one with a code, a drop or a retry: each gives exactly its
// code, leaves nothing half made, and the next attempt (later frames, later files) works.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "control/StorageSeam.h"
#include "record/MemFile.h"
#include "record/RecordTask.h"
#include "ringbuffer/RingBuffer.h"
#include "test_ctrl.h"
#include "test_fault_alloc.h"
#include "test_fault_writer.h"
#include "test_riff.h"
#include "test_task_util.h"

namespace {

using vx::test::alloc::CFailScope;
using vx::test::alloc::Exactly;
using vx::test::alloc::Plan;

bool PlentyOfSpace(const std::string&, std::uint64_t* pFreeBytes) {
    *pFreeBytes = 1ull << 40;
    return true;
}

// Any slot block of a ring buffer (25 slots or more), never a trace text.
Plan RingSlots() {
    Plan p;
    p.minSize = 25 * sizeof(RING_BUFFER_ITEM);
    p.maxSize = std::size_t(1) << 30;
    p.array = true;
    return p;
}

struct ControlCase {
    const char* name;
    Plan plan;
    int failStep;  // which set-up step (BeginStream, SetVideoParam, SetAudioParam) runs failing first
    std::int32_t code;
    const char* trace;
};

std::int32_t BeginStream(CVexmoraCtrl& c) {
    std::int32_t r = 99;
    c.BeginStream(8, &r);
    return r;
}
std::int32_t SetVideo(CVexmoraCtrl& c) {
    const auto vp = vx::test::ctrl::VideoParamBytes();
    std::int32_t r = 99;
    c.SetVideoParam(8, vp.data(), static_cast<std::int32_t>(vp.size()), &r);
    return r;
}
std::int32_t SetAudio(CVexmoraCtrl& c) {
    const auto ap = vx::test::ctrl::AudioParamBytes();
    std::int32_t r = 99;
    c.SetAudioParam(8, ap.data(), static_cast<std::int32_t>(ap.size()), &r);
    return r;
}
std::int32_t PushBoth(CVexmoraCtrl& c, double ts) {
    const std::vector<BYTE> v(600, 0x11), a(160, 0x22);
    const auto vx = vx::test::ctrl::ExtraBytes(1, ts), ax = vx::test::ctrl::ExtraBytes(1, ts);
    std::int32_t rv = 99, ra = 99;
    c.AddVideoFrame(8, v.data(), static_cast<std::int32_t>(v.size()), vx.data(), 16, &rv);
    c.AddAudioFrame(8, a.data(), static_cast<std::int32_t>(a.size()), ax.data(), 16, &ra);
    return rv != 0 ? rv : ra;
}

}  // namespace

// The stream set-up operations: the failed call reports its code, the retry succeeds, and the stream then
// takes video and audio (a record without its ring buffer would accept the retry but drop every frame).
TEST(FaultAlloc, StreamSetupGivesItsCodeAndTheRetryWorks) {
    const ControlCase cases[] = {
        {"entry", Exactly(sizeof(RECORD_STREAM_ENTRY)), 0, -2, "CVexmoraCtrl::BeginStream(): pEntry=NULL!!!!!\n"},
        {"video record", Exactly(sizeof(VIDEO_PARAM)), 1, -5,
         "CVexmoraCtrl::SetVideoParam(): pItem->pVideoParam=NULL!!!!!!\n"},
        {"video ring", RingSlots(), 1, -5, "CVexmoraCtrl::SetVideoParam(): pItem->pVideoRingBuffer=NULL!!!!!!\n"},
        {"audio record", Exactly(sizeof(AUDIO_PARAM)), 2, -5,
         "CVexmoraCtrl::SetAudioParam(): pItem->pAudioParam=NULL!!!!!!\n"},
        {"audio ring", RingSlots(), 2, -5, "CVexmoraCtrl::SetAudioParam(): pItem->pAudioRingBuffer=NULL!!!!!!\n"},
    };
    std::int32_t (*const steps[])(CVexmoraCtrl&) = {BeginStream, SetVideo, SetAudio};
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctrl = vx::test::ctrl::MakeControl();
        for (int i = 0; i < 3; ++i) {
            if (i == c.failStep) {
                vx::test::CTraceCapture traces;
                CFailScope fail(c.plan);
                EXPECT_EQ(steps[i](*ctrl), c.code);
                EXPECT_EQ(fail.Failed(), 1);
                EXPECT_TRUE(traces.Contains(c.trace));
            }
            ASSERT_EQ(steps[i](*ctrl), 0);
        }
        EXPECT_EQ(PushBoth(*ctrl, 0.0), 0);
        ctrl->StopAll();
    }
}

// A task that cannot be made (-5) or whose thread cannot be started (-6) leaves the slot free; the next
// BeginFileEx records.
TEST(FaultAlloc, BeginFileExGivesItsCodeAndTheNextRecordingWorks) {
    vx::control::SetFreeBytesQueryForTesting(&PlentyOfSpace);
    struct Case {
        const char* name;
        Plan plan;
        std::int32_t code;
    };
    Plan task;
    task.minSize = sizeof(CRecordTask);
    task.maxSize = sizeof(CRecordTask) + 128;  // make_shared's block: the task and its counts
    task.throwing = true;
    const Case cases[] = {
        {"task", task, -5},
        {"thread's reference", Exactly(sizeof(std::shared_ptr<CRecordTask>)), -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::test::CTempFolder dir(std::string("begin_") + (c.code == -5 ? "task" : "thread"));
        auto ctrl = vx::test::ctrl::MakeControl();
        auto sink = std::make_shared<vx::test::ctrl::CRecordingSink>();
        ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
        vx::test::ctrl::AddStream(*ctrl, 8);
        vx::test::ctrl::CFeeder feeder(*ctrl, 8);
        const vx::CBstr path = vx::test::ctrl::Wide(dir.Path());
        std::int32_t id = 99;
        {
            CFailScope fail(c.plan);
            ctrl->BeginFileEx(8, path.Get(), 0, 30, 30, -1, &id);
            EXPECT_EQ(fail.Failed(), 1);
        }
        EXPECT_EQ(id, c.code);
        ctrl->BeginFileEx(8, path.Get(), 0, 30, 30, -1, &id);
        ASSERT_GE(id, 0);
        std::int32_t exists = 99;
        ctrl->ExistFileStatus(id, &exists);
        EXPECT_EQ(exists, 0);
        ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return !sink->events.empty(); }));
        EXPECT_EQ(sink->events[0].kind, vx::test::ctrl::Event::Begin);
        EXPECT_EQ(sink->events[0].fileId, id);
        std::int32_t r = 99;
        ctrl->StopFile(id, &r);
        EXPECT_EQ(r, 0);
        feeder.Stop();
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(sink->events[0].path);
        EXPECT_TRUE(f.Ok()) << f.ErrorText();
        ctrl->StopAll();
    }
    vx::control::SetFreeBytesQueryForTesting(nullptr);
}

// A slot whose memory cannot be had drops that frame only: the frames before and after it are read back.
TEST(FaultAlloc, RingSlotFailureDropsOnlyThatFrame) {
    auto ctrl = vx::test::ctrl::MakeControl();
    vx::test::ctrl::AddStream(*ctrl, 8, true, false);
    CRingBuffer& ring = *CVexmoraCtrlTestAccess::Entry(*ctrl, 8)->pVideoRingBuffer;
    std::atomic<int> calls{0};
    ring.SetSlotAllocFailForTesting(
        [](void* ctx, int) { return static_cast<std::atomic<int>*>(ctx)->fetch_add(1) == 2; }, &calls);
    for (int n = 0; n < 5; ++n) {
        const std::vector<BYTE> frame(700, static_cast<BYTE>(n));
        const auto extra = vx::test::ctrl::ExtraBytes(n == 0 ? 1 : 0, 40.0 * n);
        std::int32_t r = 99;
        ctrl->AddVideoFrame(8, frame.data(), 700, extra.data(), 16, &r);
    }
    ring.SetSlotAllocFailForTesting(nullptr, nullptr);
    ASSERT_GT(ring.RegisterReader(77, 10), 0);
    std::vector<int> got;
    BYTE buf[1024];
    int key = 0;
    double ts = 0;
    for (int len; (len = ring.Read(77, buf, sizeof buf, &key, &ts)) > 0;) {
        EXPECT_EQ(len, 700);
        EXPECT_EQ(buf[0], buf[len - 1]);
        got.push_back(buf[0]);
    }
    EXPECT_EQ(got, (std::vector<int>{0, 1, 3, 4}));
    ring.UnregisterReader(77);
    ctrl->StopAll();
}

namespace {

// Every index entry names the chunk at its offset: id and length.
std::string EntriesPointAtTheirChunks(const vx::test::riff::CRiffFile& f) {
    std::string bad;
    for (const vx::test::riff::Idx1Entry& e : f.Index()) {
        bool found = false;
        for (const vx::test::riff::Chunk* c : f.MoviChunks()) {
            if (c->offset == f.MoviBase() + e.offset) found = c->id == e.ckid && c->size == e.length;
        }
        if (!found) bad += e.ckid + "@" + std::to_string(e.offset) + " ";
    }
    return bad;
}

}  // namespace

// An index node that cannot be had: the chunk is written without an entry and the frame writers give
// -4 (first chunk), -7 (later key frame), -8 (other frame), -3 (audio). Later frames are indexed where
// they really are, and the next file is whole.
TEST(FaultAlloc, IndexNodeFailuresGiveTheirCodesAndLaterEntriesStayTrue) {
    vx::test::fault::CWriterFixture f("fault_node");
    ASSERT_EQ(f.Begin(), 0);
    struct Step {
        char kind;  // 'v' video, 'a' audio
        int key;
        bool fail;
        int code;
    };
    const Step steps[] = {{'v', 1, true, -4}, {'v', 0, false, 0}, {'a', 1, true, -3}, {'v', 1, true, -7},
                          {'a', 1, false, 0}, {'v', 0, true, -8}, {'v', 0, false, 0}, {'a', 1, false, 0}};
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n);
        const std::vector<BYTE> data(static_cast<std::size_t>(101 + 37 * n), static_cast<BYTE>(n));
        const int len = static_cast<int>(data.size());
        CFailScope fail(s.fail ? Exactly(sizeof(AVI_IDX1_NODE)) : Plan{});
        const int r =
            s.kind == 'v' ? f.writer->AddVideo(s.key, data.data(), len) : f.writer->AddAudio(data.data(), len);
        EXPECT_EQ(r, s.code);
        EXPECT_EQ(fail.Failed(), s.fail ? 1 : 0);
        ++n;
    }
    ASSERT_EQ(f.writer->End(), 0);
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.MoviChunks().size(), 8u);
    EXPECT_EQ(file.Index().size(), 4u);
    EXPECT_EQ(EntriesPointAtTheirChunks(file), "");
    f.SoundFile(5);
}

// The index block cannot be had at the end of a file: no idx1 chunk, the file stays open, is finished
// with true sizes and renamed, and keeps every chunk; the next file has its index again.
TEST(FaultAlloc, IndexBufferFailureKeepsTheFileWithoutIndex) {
    vx::test::fault::CWriterFixture f("fault_idxbuf");
    vx::test::CTraceCapture traces;
    ASSERT_EQ(f.Begin(), 0);
    const std::vector<BYTE> v(501, 0x41), a(160, 0x42);
    const int n = 40;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(f.writer->AddVideo(i % 10 == 0 ? 1 : 0, v.data(), 501), 0);
        ASSERT_EQ(f.writer->AddAudio(a.data(), 160), 0);
    }
    {
        CFailScope fail(Exactly(8 + 16 * 2 * n, true));
        ASSERT_EQ(f.writer->End(), 0);
        EXPECT_EQ(fail.Failed(), 1);
    }
    EXPECT_EQ(traces.Count(f.writer.get(), "memory is not enough! index_length=" + std::to_string(8 + 32 * n)), 1);
    const std::string path = f.writer->GetFilePath();
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(path);
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.Find("idx1"), nullptr);
    EXPECT_EQ(file.MoviChunks().size(), static_cast<std::size_t>(2 * n));
    f.SoundFile(3);
}

namespace {
std::atomic<int> g_mallocCalls{0};
void* FailThreeTimes(std::size_t n) { return g_mallocCalls.fetch_add(1) < 3 ? nullptr : std::malloc(n); }
}  // namespace

// The task's memory buffer waits for memory rather than going without: the task made while allocations
// fail records like any other.
TEST(FaultAlloc, MemoryBufferRetriesUntilItHasMemory) {
    g_mallocCalls = 0;
    CxMemFile::SetAllocatorsForTesting(&FailThreeTimes, nullptr);
    std::unique_ptr<vx::test::fault::CWriterFixture> f =
        std::make_unique<vx::test::fault::CWriterFixture>("fault_memfile");
    CxMemFile::SetAllocatorsForTesting(nullptr, nullptr);
    EXPECT_EQ(g_mallocCalls.load(), 4);
    f->SoundFile(4);
}

namespace {
std::atomic<int> g_reallocFailures{0};
void* FailOnce(void* p, std::size_t n) { return g_reallocFailures.fetch_add(1) == 0 ? nullptr : std::realloc(p, n); }
}  // namespace

// The memory buffer cannot grow for a frame larger than it: that file is given up (its frames refused,
// left under its temporary name), and the next file has a buffer again and is whole.
TEST(FaultAlloc, MemoryBufferGrowthFailureCostsOnlyThatFile) {
    vx::test::fault::CWriterFixture f("fault_grow");
    ASSERT_EQ(f.Begin(), 0);
    const std::vector<BYTE> small(400, 0x51), big(3u << 20, 0x52);
    ASSERT_EQ(f.writer->AddVideo(1, small.data(), 400), 0);
    g_reallocFailures = 0;
    CxMemFile::SetAllocatorsForTesting(nullptr, &FailOnce);
    EXPECT_EQ(f.writer->AddVideo(1, big.data(), static_cast<int>(big.size())), -6);
    CxMemFile::SetAllocatorsForTesting(nullptr, nullptr);
    EXPECT_EQ(g_reallocFailures.load(), 1);
    EXPECT_EQ(f.writer->AddVideo(0, small.data(), 400), -6);
    EXPECT_EQ(f.writer->AddAudio(small.data(), 160), -2);
    ASSERT_EQ(f.writer->End(), CAviFileWriter::kWriteFailed);
    EXPECT_TRUE(std::filesystem::exists(f.writer->GetFilePath() + ".tmp"));
    f.SoundFile(3);
}

// The index block itself: -1 with the file still open and the collected entries kept, so that a later
// attempt still has them.
TEST(FaultAlloc, IndexBufferFailureKeepsFileAndEntries) {
    vx::test::fault::CWriterFixture f("fault_idxkeep");
    ASSERT_EQ(f.Begin(), 0);
    const std::vector<BYTE> v(400, 0x61), a(160, 0x62);  // chunks of whole 4-byte words: no padding
    ASSERT_EQ(f.writer->AddVideo(1, v.data(), 400), 0);
    ASSERT_EQ(f.writer->AddAudio(a.data(), 160), 0);
    {
        CFailScope fail(Exactly(8 + 16 * 2, true));
        EXPECT_EQ(f.writer->WriteIndex(), -1);
        EXPECT_EQ(fail.Failed(), 1);
    }
    const CAviFileWriter::Snapshot kept = f.writer->State();
    EXPECT_TRUE(kept.fileOpen);
    EXPECT_EQ(kept.idx1_entry_count, 2);
    EXPECT_TRUE(kept.indexHead);
    ASSERT_EQ(f.writer->End(), 0);
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.CheckIndex(), "");
    EXPECT_EQ(file.Index().size(), 2u);
}
