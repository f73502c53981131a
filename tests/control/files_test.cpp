// Recordings through the control: starting, slots, FileIDs, stopping in every way, events and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "control/StorageSeam.h"
#include "platform/Storage.h"
#include "record/RecordTask.h"
#include "test_ctrl.h"

using vx::test::CTempFolder;
using vx::test::CTraceCapture;
using vx::test::ctrl::CFeeder;
using vx::test::ctrl::CRecordingSink;
using vx::test::ctrl::Event;
using vx::test::ctrl::PumpUntil;

namespace {

// Runs recordings through a CVexmoraCtrl and checks result codes, task slots, sink events and the
// files on disk. A test usually feeds a stream, calls Begin, waits for the begin events and then
// stops in one of several ways. Notifications from the record threads reach the sink while the
// control's messages are pumped, so the tests wait with PumpUntil, whereas end events fired by a
// stop call are there when that call returns. The fixture owns the folder, sink, control and
// feeders, and the tests also look into the stream entries through CVexmoraCtrlTestAccess.
constexpr std::int32_t kStream = 1;

// The record threads' storage checks of one location fail while the host's own checks pass: a task on
// that folder starts but never begins a file.
std::string g_blockedFolder;
// Set together with g_blockedFolder before the hook is installed and the tasks begin, because the
// record threads read both without a lock.
std::thread::id g_hostThread;
// The location is compared as a plain string, so g_blockedFolder must hold the form
// StorageQueryRoot returns, not the folder path as given. A blocked query leaves *pFree unwritten.
bool BlockRecordThreads(const std::string& location, std::uint64_t* pFree) {
    if (location == g_blockedFolder && std::this_thread::get_id() != g_hostThread) return false;
    return vx::StorageFreeBytes(location, pFree);
}

// Gives each test a fresh control with one configured stream and a sink that records its events.
// The helpers preset their result to 99, so a call that writes nothing shows up as 99 instead of
// passing for success.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctrl = vx::test::ctrl::MakeControl();
        ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
        vx::test::ctrl::AddStream(*ctrl, kStream);
    }
    // The feeders work on *ctrl and must go before it. The query hook is global and would carry
    // over into the next test if it were not put back.
    void TearDown() override {
        feeders.clear();
        ctrl.reset();
        vx::control::SetFreeBytesQueryForTesting(nullptr);
    }
    // Durations are in seconds: 2 and 1 ask for two files of one second, while 600 and 600 keep a
    // recording open until the test stops it.
    std::int32_t Begin(std::int32_t stream, const std::string& path, std::int32_t duration, std::int32_t maxFile,
                       std::int32_t pre = 0) {
        auto b = vx::test::ctrl::Wide(path);
        std::int32_t id = 99;
        ctrl->BeginFileEx(stream, b.Get(), pre, duration, maxFile, -1, &id);
        return id;
    }
    // Gives 0 while some slot still holds the task, finished or not, and -1 once it was removed or
    // its slot reused.
    std::int32_t Exists(std::int32_t id) {
        std::int32_t r = 99;
        ctrl->ExistFileStatus(id, &r);
        return r;
    }
    // The stream must be registered, since the entry is dereferenced unchecked. The returned
    // pointer shares ownership, so the task stays valid even if the control drops it meanwhile.
    std::shared_ptr<CRecordTask> Slot(std::int32_t stream, int i) {
        return CVexmoraCtrlTestAccess::Entry(*ctrl, stream)->pRecordTask[i];
    }
    void Feed(std::int32_t stream) { feeders.push_back(std::make_unique<CFeeder>(*ctrl, stream)); }
    // Counts over all FileIDs and since the last clear of the events.
    std::size_t Count(Event::Kind kind) const {
        std::size_t n = 0;
        for (const Event& e : sink->events) n += e.kind == kind ? 1 : 0;
        return n;
    }
    // Keeps the order of arrival, so front is the first file of a recording and back the latest.
    // The result is a copy and does not change with later events.
    std::vector<Event> Of(Event::Kind kind, std::int32_t id) const {
        std::vector<Event> out;
        for (const Event& e : sink->events) {
            if (e.kind == kind && e.fileId == id) out.push_back(e);
        }
        return out;
    }
    // The number is a running total, not the begins since the last call: after two recordings have
    // begun, a third needs WaitBegun(3).
    bool WaitBegun(std::size_t n) {
        return PumpUntil(*ctrl, [&] { return Count(Event::Begin) >= n; });
    }

    CTempFolder folder{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Shared with the control, so the events can still be read after the control is destroyed.
    std::shared_ptr<CRecordingSink> sink = std::make_shared<CRecordingSink>();
    std::unique_ptr<CVexmoraCtrl> ctrl;
    std::vector<std::unique_ptr<CFeeder>> feeders;
};

// Each case fails at one check and, where it can, would fail a later one too: stream 2 with the
// path "x" gives -2, so the parameters are judged before the storage.
TEST_F(RecordingTest, BeginChecksRunInOrder) {
    vx::test::ctrl::AddStream(*ctrl, 2, false, true);
    struct Case {
        std::int32_t stream;
        std::string path;
        std::int32_t expected;
        const char* trace;
    };
    const Case cases[] = {
        {7, folder.Path(), -1, "BeginFile(): StreamID =0x7 not found\n"},
        {2, "x", -2, "BeginFile(): video param not set\n"},  // audio alone is not enough, whatever the path
        {kStream, "D", -3, "CheckDiskFreeSpace return -2\n"},
#ifndef _WIN32
        {kStream, folder.Path() + "/missing/deeper", -3, nullptr},  // POSIX asks about the folder itself
#endif
        {kStream, folder.Path() + std::string(300, 'a'), -3, nullptr},  // no task could hold this folder
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a trace of an earlier case from satisfying this one.
        CTraceCapture traces;
        EXPECT_EQ(Begin(c.stream, c.path, 10, 10), c.expected) << c.path;
        if (c.trace != nullptr) {
            EXPECT_TRUE(traces.Contains(c.trace)) << c.trace;
        }
    }
    for (int i = 0; i < kMaxTasksPerStream; ++i) EXPECT_FALSE(Slot(kStream, i)) << "no failure leaves a task";

    // Pre-record mode starts nothing and writes no FileID; with a file length it starts a recording.
    auto b = vx::test::ctrl::Wide(folder.Path());
    // The preset 99 must survive the first call, which has a pre-record time of 3 but no lengths.
    // The second call passes 60 as file length and does overwrite it.
    std::int32_t id = 99;
    ctrl->BeginFile(kStream, b.Get(), 3, 0, 0, &id);
    EXPECT_EQ(id, 99);
    EXPECT_FALSE(Slot(kStream, 0));
    EXPECT_EQ(CVexmoraCtrlTestAccess::Entry(*ctrl, kStream)->PreRecTime, 3);
    ctrl->BeginFile(kStream, b.Get(), 0, 0, 60, &id);
    EXPECT_GE(id, 0);
    ASSERT_TRUE(Slot(kStream, 0));
    EXPECT_EQ(Slot(kStream, 0)->AudioEnabled(), true);
}

#ifndef _WIN32
// A folder name is the caller's bytes, UTF-8 or not: the recording goes into exactly that folder (not into
// a look-alike with U+FFFD that happens to exist), and the events name it with the same bytes.
TEST_F(RecordingTest, FolderNameBytesAreUsedAsGiven) {
    // A lone E9 byte opens a three-byte UTF-8 sequence that never follows, so it is invalid; EF BF
    // BD is U+FFFD itself. A lossy conversion would turn the first name into the second.
    const std::string given = folder.Path() + "/caf\xE9";
    const std::string lookAlike = folder.Path() + "/caf\xEF\xBF\xBD";
    // Both folders must exist: without the first the storage check would give -3, and without the
    // second a wrong conversion could not put a file there.
    std::filesystem::create_directory(given);
    std::filesystem::create_directory(lookAlike);
    Feed(kStream);
    const std::int32_t id = Begin(kStream, given, 1, 1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(PumpUntil(*ctrl, [&] { return Of(Event::End, id).size() >= 1; }));
    const auto ends = Of(Event::End, id);
    EXPECT_EQ(std::filesystem::path(ends[0].path).parent_path().string(), given);
    EXPECT_TRUE(std::filesystem::is_regular_file(ends[0].path)) << ends[0].path;
    EXPECT_TRUE(std::filesystem::is_empty(lookAlike));
}
#endif

// Fills the slots of one stream, then frees two of them to show which one is reused and how long
// an old FileID stays known.
TEST_F(RecordingTest, TenSlotsFileIdsAndReuse) {
    Feed(kStream);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < kMaxTasksPerStream; ++i) {
        ids.push_back(Begin(kStream, folder.Path(), 600, 600));
        ASSERT_GE(ids.back(), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(ids.back()) & 0x90000000u, 0u);
        // A FileID is the thread id with bits 31 and 28 cleared, so it is never negative and
        // cannot be mistaken for an error code. Thread id 0x92345678 would give 0x02345678.
        EXPECT_EQ(static_cast<std::uint32_t>(ids.back()), Slot(kStream, i)->ThreadId() & 0x6FFFFFFFu);
        EXPECT_EQ(Exists(ids.back()), 0);
    }
    EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), ids.size());
    {
        CTraceCapture traces;
        EXPECT_EQ(Begin(kStream, folder.Path(), 600, 600), -7);
        EXPECT_TRUE(traces.Contains("BeginFile(): too many record task for one stream!\n"));
        EXPECT_EQ(Begin(kStream, "D", 600, 600), -3) << "the storage check comes before the slots";
    }
    // A stopped task whose thread ended frees its slot but stays findable until the slot is reused.
    const std::int32_t list[] = {ids[3], 0x5EEEEEE, ids[6]};
    std::int32_t r = 99;
    ctrl->StopMultiFile(list, 3, &r);
    EXPECT_EQ(r, 0);
    for (int i : {3, 6}) {
        EXPECT_EQ(Exists(ids[static_cast<std::size_t>(i)]), 0);
        EXPECT_TRUE(Slot(kStream, i)->IsDone());
        EXPECT_FALSE(Slot(kStream, i)->HasThreadHandle());
    }
    EXPECT_EQ(Slot(kStream, 4)->Running(), true) << "an unlisted recording goes on";
    // Slots 3 and 6 are both free now. The new task replaces the one in slot 3, which makes ids[3]
    // unknown, while ids[6] is still found.
    const std::int32_t again = Begin(kStream, folder.Path(), 600, 600);
    ASSERT_GE(again, 0);
    EXPECT_EQ(Slot(kStream, 3)->FileId(), again) << "the lowest free slot is taken";
    EXPECT_EQ(Exists(ids[3]), -1);
    EXPECT_EQ(Exists(ids[6]), 0);

    ctrl->StopMultiFile(nullptr, 3, &r);  // no list: nothing to stop
    EXPECT_EQ(r, 0);
    ctrl->StopMultiFile(list, 0, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Slot(kStream, 4)->Running(), true);
    ctrl->Stop(&r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(CVexmoraCtrlTestAccess::StreamIds(*ctrl).empty());
}

// Follows a recording that ends by its duration: 2 seconds in files of 1 second make two files and
// two pairs of events.
TEST_F(RecordingTest, RecordingRunsItsFilesAndStopFileReportsTheLastAgain) {
    Feed(kStream);
    const std::int32_t id = Begin(kStream, folder.Path(), 2, 1);
    ASSERT_GE(id, 0);
    // Two files of about a second each, both announced by the record thread.
    ASSERT_TRUE(PumpUntil(*ctrl, [&] { return Of(Event::End, id).size() >= 2; }));
    // The last end event can arrive before the thread is done. Waiting for IsDone and pumping once
    // more brings in any surplus event, which the exact counts below would then catch.
    ASSERT_TRUE(PumpUntil(*ctrl, [&] { return Slot(kStream, 0)->IsDone(); }));
    ctrl->PumpMessages(0);
    const auto begins = Of(Event::Begin, id);
    const auto ends = Of(Event::End, id);
    ASSERT_EQ(begins.size(), 2u);
    ASSERT_EQ(ends.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(begins[i].path, ends[i].path);
        EXPECT_EQ(std::filesystem::path(ends[i].path).parent_path().string(), folder.Path());
        EXPECT_NE(ends[i].path.find(".avi"), std::string::npos) << ends[i].path;
        if (vx::test::ctrl::kHaveProbe) {
            const std::string probe = vx::test::ctrl::Probe(ends[i].path);
            EXPECT_NE(probe.find("h264,video,"), std::string::npos) << probe;
            EXPECT_NE(probe.find("pcm_mulaw,audio,"), std::string::npos) << probe;
        }
    }
    EXPECT_NE(ends[0].path, ends[1].path);
    EXPECT_EQ(folder.Files().size(), 2u) << "no temporary file is left";
    EXPECT_EQ(Exists(id), 0) << "a finished recording stays until it is removed";

    std::int32_t r = 99;
    // The task has finished but still sits in its slot, so StopFile finds it, repeats the end
    // event of its last file and removes it. That raises the count from 2 to 3 and makes the
    // second StopFile return -1.
    ctrl->StopFile(id, &r);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(Of(Event::End, id).size(), 3u);
    EXPECT_EQ(Of(Event::End, id).back().path, ends[1].path);
    EXPECT_EQ(Of(Event::End, id).back().thread, std::this_thread::get_id());
    EXPECT_EQ(Exists(id), -1);
    ctrl->StopFile(id, &r);
    EXPECT_EQ(r, -1);
}

// Each stream gets one task with a file and one without, to compare what StopStream, StopFile and
// StopAll report for a task that never began a file.
TEST_F(RecordingTest, StopStreamReportsEveryTaskStopAllOnlyThoseWithAFile) {
    g_hostThread = std::this_thread::get_id();
#ifdef _WIN32
    // Storage is judged by drive: the blocked folder lies on another drive (Wine's Z: is the root).
    CTempFolder blocked("blocked", "Z:\\tmp");
#else
    CTempFolder blocked("blocked");
#endif
    g_blockedFolder = vx::StorageQueryRoot(blocked.Path());
    vx::control::SetFreeBytesQueryForTesting(&BlockRecordThreads);
    vx::test::ctrl::AddStream(*ctrl, 2);
    Feed(kStream);
    Feed(2);
    // The order of the calls fixes the slots used below: slot 0 records, slot 1 is blocked. Begin
    // itself succeeds for both, as it runs on the host thread.
    for (std::int32_t stream : {kStream, 2}) {
        ASSERT_GE(Begin(stream, folder.Path(), 600, 600), 0);
        ASSERT_GE(Begin(stream, blocked.Path(), 600, 600), 0);
    }
    // Four tasks run but just two can begin a file, so waiting for more would time out.
    ASSERT_TRUE(WaitBegun(2));
    const std::int32_t idFile = Slot(kStream, 0)->FileId();
    const std::int32_t idNoFile = Slot(kStream, 1)->FileId();
    EXPECT_EQ(Slot(kStream, 1)->GetFileName(), "") << "the blocked task has begun no file";

    sink->events.clear();
    std::int32_t r = 99;
    ctrl->StopStream(kStream, &r);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[0].fileId, idFile);
    EXPECT_EQ(std::filesystem::path(sink->events[0].path).parent_path().string(), folder.Path());
    EXPECT_EQ(sink->events[1].fileId, idNoFile);
    // With no file to name, StopStream reports the task's folder followed by a separator.
    EXPECT_EQ(sink->events[1].path, blocked.Path() + vx::kPathSeparator);
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{2}));

    sink->events.clear();
    ctrl->StopFile(Slot(2, 1)->FileId(), &r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(sink->events.empty()) << "StopFile fires nothing for a task without a file";
    ctrl->StopFile(Slot(2, 0)->FileId(), &r);  // leaves the stream with a fresh task without a file
    ASSERT_EQ(sink->events.size(), 1u);
    // Gives Stop a task without a file to deal with. On a stream with no task at all, the empty
    // event list would prove nothing.
    ASSERT_GE(Begin(2, blocked.Path(), 600, 600), 0);

    sink->events.clear();
    ctrl->Stop(&r);
    EXPECT_TRUE(sink->events.empty()) << "StopAll fires nothing for a task without a file";
}

TEST_F(RecordingTest, StopAllReportsAFinishedRecordingOnceMore) {
    Feed(kStream);
    const std::int32_t id = Begin(kStream, folder.Path(), 1, 1);
    ASSERT_TRUE(PumpUntil(*ctrl, [&] { return Of(Event::End, id).size() == 1; }));
    ASSERT_TRUE(PumpUntil(*ctrl, [&] { return Slot(kStream, 0)->IsDone(); }));
    std::int32_t r = 99;
    ctrl->Stop(&r);
    ASSERT_EQ(Of(Event::End, id).size(), 2u);
    EXPECT_EQ(Of(Event::End, id)[1].path, Of(Event::End, id)[0].path);
}

// Two recordings on separate streams must each get exactly one end event, naming the file
// announced at the begin.
TEST_F(RecordingTest, StopAllEndsTwoRecordingsAndReportsTheirFiles) {
    vx::test::ctrl::AddStream(*ctrl, 2);
    Feed(kStream);
    Feed(2);
    const std::int32_t a = Begin(kStream, folder.Path(), 600, 600);
    const std::int32_t b = Begin(2, folder.Path(), 600, 600);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(WaitBegun(2));
    CTraceCapture traces;
    EXPECT_EQ(ctrl->StopAll(), 0);
    EXPECT_TRUE(traces.Contains("CVexmoraCtrl::StopAll() delete entries ok.\n"));
    // StopAll writes this trace when it gives up on a thread, so its absence shows that both
    // threads ended in time.
    for (const std::string& m : traces.Messages()) {
        EXPECT_EQ(m.find("thread terminated"), std::string::npos) << "both threads end within the wait";
    }
    for (std::int32_t id : {a, b}) {
        const auto ends = Of(Event::End, id);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].path, Of(Event::Begin, id).at(0).path);
        if (vx::test::ctrl::kHaveProbe) {
            const std::string probe = vx::test::ctrl::Probe(ends[0].path);
            EXPECT_NE(probe.find("h264,video,"), std::string::npos) << ends[0].path << ": " << probe;
        }
    }
    EXPECT_TRUE(CVexmoraCtrlTestAccess::StreamIds(*ctrl).empty());
    EXPECT_EQ(Exists(a), -1);
}

// StopWithOutWait returns with the tasks still in their slots. The end events of their files come
// later, from Stop, and only for tasks that are still there by then.
TEST_F(RecordingTest, StopWithOutWaitThenReuse) {
    Feed(kStream);
    const std::int32_t a = Begin(kStream, folder.Path(), 600, 600);
    const std::int32_t b = Begin(kStream, folder.Path(), 600, 600);
    ASSERT_TRUE(WaitBegun(2));
    std::int32_t r = 99;
    ctrl->StopWithOutWait(&r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Exists(a), 0);
    EXPECT_EQ(Exists(b), 0);
    ASSERT_TRUE(PumpUntil(*ctrl, [&] { return Slot(kStream, 0)->IsDone() && Slot(kStream, 1)->IsDone(); }));
    ctrl->PumpMessages(0);
    EXPECT_EQ(Count(Event::End), 0u) << "files cut by the request are not announced by the threads";
    // Takes slot 0 and so pushes out the first recording. Stop then finds the second and the new
    // one, which gives end counts of 1, 1 and 0.
    const std::int32_t c = Begin(kStream, folder.Path(), 600, 600);
    ASSERT_GE(c, 0);
    EXPECT_EQ(Slot(kStream, 0)->FileId(), c);
    EXPECT_EQ(Exists(a), -1);
    EXPECT_EQ(Exists(b), 0);
    ASSERT_TRUE(WaitBegun(3));
    ctrl->Stop(&r);
    EXPECT_EQ(Of(Event::End, b).size(), 1u);
    EXPECT_EQ(Of(Event::End, c).size(), 1u);
    EXPECT_EQ(Of(Event::End, a).size(), 0u) << "its task was reused, so nothing reports its file";
}

// The handler runs inside the stop call and calls the control again, so the control must have its
// own state in order before it fires the event.
TEST_F(RecordingTest, ProcessEndHandlerCallsBackIntoTheControl) {
    Feed(kStream);
    const std::int32_t id = Begin(kStream, folder.Path(), 600, 600);
    ASSERT_TRUE(WaitBegun(1));
    std::vector<std::int32_t> inner;
    // The handler holds references to locals of this test, so no recording may be left to report
    // when the body returns. The final Stop sees to that.
    sink->onEnd = [&](std::int32_t fileId, const std::string&) {
        std::int32_t r = 99;
        ctrl->StopFile(fileId, &r);  // the same recording again: already out of its slot
        inner.push_back(r);
        ctrl->ExistFileStatus(fileId, &r);
        inner.push_back(r);
        const auto extra = vx::test::ctrl::ExtraBytes(1, 0.0);
        const BYTE frame[4] = {0, 0, 1, 0x65};
        ctrl->AddVideoFrame(kStream, frame, 4, extra.data(), 16, &r);
        inner.push_back(r);
    };
    std::int32_t r = 99;
    ctrl->StopFile(id, &r);
    EXPECT_EQ(r, 0);
    // StopFile and ExistFileStatus no longer find the recording, while the stream itself still
    // takes frames.
    EXPECT_EQ(inner, (std::vector<std::int32_t>{-1, -1, 0}));

    // Inside StopAll the streams are already gone; a stream registered by the handler survives it.
    ASSERT_GE(Begin(kStream, folder.Path(), 600, 600), 0);
    ASSERT_TRUE(WaitBegun(2));
    inner.clear();
    sink->onEnd = [&](std::int32_t, const std::string&) {
        std::int32_t rr = 99;
        ctrl->StopStream(kStream, &rr);
        inner.push_back(rr);
        ctrl->BeginStream(42, &rr);
        inner.push_back(rr);
    };
    feeders.clear();
    ctrl->Stop(&r);
    // StopStream gives -1 because the list was emptied before the events, and registering 42
    // succeeds. One recording was left, so the handler ran once.
    EXPECT_EQ(inner, (std::vector<std::int32_t>{-1, 0}));
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{42}));
}

TEST_F(RecordingTest, TeardownWithRecordingsRunningAndNotificationsQueued) {
    vx::test::ctrl::AddStream(*ctrl, 2);
    Feed(kStream);
    Feed(2);
    const std::int32_t a = Begin(kStream, folder.Path(), 600, 600);
    const std::int32_t b = Begin(2, folder.Path(), 600, 600);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Without pumping, the begin notifications stay queued until the control goes.
    for (int i = 0; i < 2000 && (Slot(kStream, 0)->GetFileName().empty() || Slot(2, 0)->GetFileName().empty()); ++i) {
        // Polls the file names, since waiting for the begin events would need the pumping this
        // test avoids. The limit is 2000 rounds of 10 ms, about 20 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    feeders.clear();
    ctrl.reset();  // FinalRelease from the destructor
    // Queued begin notifications are dropped with the control and not delivered late, while the
    // end events are fired directly by the stop.
    EXPECT_EQ(Count(Event::Begin), 0u);
    EXPECT_EQ(Count(Event::End), 2u) << "the stop reports both files";
}

}  // namespace
