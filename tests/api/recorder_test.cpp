// vexmora::Recorder as a host sees it: result codes and their text, a recording with its callbacks on the
// owner's thread, and the files that StopFile and the destructor end.
#include "vexmora/Recorder.h"

#include "vexmora/Plan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_ctrl.h"

namespace vexmora {
// Results print as their text in failure messages.
void PrintTo(Result result, std::ostream* os) { *os << Text(result); }
}  // namespace vexmora

namespace {

using vexmora::Recorder;
using vexmora::Result;

struct FileEvent {
    bool begin;
    vexmora::FileId fileId;
    std::string path;
    // Taken inside the callback, so a test can compare it with its own thread afterwards.
    std::thread::id thread;
};

// Callbacks that note every event; the events are read on the owner's thread only.
struct EventLog {
    std::vector<FileEvent> events;
    bool throwOnBegin = false;

    // Both lambdas capture this, so the log has to outlive the recorder that holds them and must
    // not move. Tests therefore declare the log before the recorder, whose destructor may still
    // report an end.
    vexmora::FileEvents Callbacks() {
        return {[this](vexmora::FileId id, const std::string& path) {
                    events.push_back({true, id, path, std::this_thread::get_id()});
                    // The event is stored before the throw, so a failing callback is still counted
                    // and its path can be checked.
                    if (throwOnBegin) throw std::runtime_error("host callback failed");
                },
                [this](vexmora::FileId id, const std::string& path) {
                    events.push_back({false, id, path, std::this_thread::get_id()});
                }};
    }
    // Counts begin events for true and end events for false. Tests use it both as the condition to
    // pump for and to check how many files have ended.
    int Count(bool begin) const {
        int n = 0;
        for (const auto& e : events) n += e.begin == begin ? 1 : 0;
        return n;
    }
};

// A parameter set the recorder accepts. The refusal tests change one value of it at a time, so the
// result can only be about that value.
vexmora::VideoParams Video(std::int32_t width = 640, std::int32_t height = 480) {
    vexmora::VideoParams v;
    v.codec = "H264";
    v.width = width;
    v.height = height;
    v.frameRate = 25;
    v.bitRate = 1000000;
    v.config = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE};
    return v;
}

vexmora::AudioParams Audio() {
    vexmora::AudioParams a;
    a.codec = "PCMU";
    a.sampleRate = 8000;
    a.bitsPerSample = 8;
    a.channels = 1;
    return a;
}

// Pushes 25 video frames a second (a key frame every 25) and G.711 audio from a thread of its own, as a
// camera's receive thread would.
class CFeeder {
public:
    CFeeder(Recorder& recorder, vexmora::StreamId stream) : m_recorder(recorder), m_stream(stream) {
        // The thread starts in the constructor body, when the flag and the counter are already
        // initialised; Run may read them at once.
        m_thread = std::thread([this] { Run(); });
    }
    // Sets the flag and then waits for the thread, which can take the rest of a 40 ms sleep. The
    // join is required, since destroying a joinable std::thread terminates the program. A feeder
    // must be declared after its recorder, so that it is gone before the recorder it refers to.
    ~CFeeder() {
        m_stop.store(true);
        m_thread.join();
    }
    CFeeder(const CFeeder&) = delete;
    CFeeder& operator=(const CFeeder&) = delete;
    // The counter is atomic, so it can be read while the feeder is still pushing.
    int Failures() const { return m_failures.load(); }

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> video(1200, 0x5A);
        // G.711 takes one byte per sample, so 320 bytes at 8000 samples a second last 40 ms, the
        // same as one video frame at 25 a second.
        const std::vector<std::uint8_t> audio(320, 0x7F);
        for (int n = 0; !m_stop.load(); ++n) {
            // The timestamp is the time that really passed since the thread began, not n * 40, so
            // a late wake-up shows in it. Audio and video of one round carry the same value.
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const bool key = n % 25 == 0;
            video[0] = 0;
            video[1] = 0;
            video[2] = 0;
            video[3] = 1;
            // The byte after the start code changes with the key flag, so that payload and flag
            // agree.
            video[4] = key ? 0x65 : 0x41;
            if (m_recorder.AddVideoFrame(m_stream, video, key, ms) != Result::Ok) m_failures.fetch_add(1);
            if (m_recorder.AddAudioFrame(m_stream, audio, true, ms) != Result::Ok) m_failures.fetch_add(1);
            // Each deadline is counted from the start, so delays do not add up: the round with n =
            // 24 ends at 1000 ms however long the calls took. After a stall the sleep returns at
            // once until the feeder has caught up.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (n + 1)));
        }
    }

    Recorder& m_recorder;
    vexmora::StreamId m_stream;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    std::thread m_thread;
};

// Pumps until done() holds, for at most boundMs (a hang guard, not a timing).
bool PumpUntil(Recorder& recorder, const std::function<bool()>& done, int boundMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The condition is tested before the first pump and again after each one. A condition that
    // already holds returns true without delivering anything, and the deadline is looked at only
    // while the condition is false.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        recorder.PumpEvents(20);
    }
    return true;
}

bool IsFile(const std::string& path) { return std::filesystem::is_regular_file(path); }

// A storage location the check cannot query: Windows judges storage by its drive, and a leading backslash
// names none; POSIX asks the folder itself.
std::string Unqueryable(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return "\\\\nosuchserver\\share\\rec";  // a path is judged by its own volume: a share that is not there
#else
    return folder + "/missing";
#endif
}

TEST(RecorderResult, EveryValueHasItsOwnText) {
    std::set<std::string> texts;
    for (auto r = static_cast<std::int32_t>(Result::Ok); r <= static_cast<std::int32_t>(Result::FrameTooLarge); ++r) {
        const std::string text = vexmora::Text(static_cast<Result>(r));
        EXPECT_NE(text, "unknown result") << r;
        EXPECT_TRUE(texts.insert(text).second) << "text used twice: " << text;
    }
    EXPECT_STREQ(vexmora::Text(Result::Ok), "ok");
    EXPECT_STREQ(vexmora::Text(static_cast<Result>(-1)), "unknown result");
    EXPECT_STREQ(vexmora::Text(static_cast<Result>(static_cast<std::int32_t>(Result::FrameTooLarge) + 1)),
                 "unknown result");
}

// Every refusal comes back named, and none of them changes what is registered.
TEST(RecorderResult, RefusalsAreNamed) {
    vx::test::CTempFolder folder("api_refusals");
    Recorder rec;
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec.BeginStream(1), Result::Ok);
    EXPECT_EQ(rec.BeginStream(1), Result::StreamExists);
    EXPECT_EQ(rec.BeginStream(2, -1), Result::InvalidArgument);
    EXPECT_EQ(rec.StopStream(2), Result::UnknownStream) << "a refused stream must not be registered";
    EXPECT_EQ(rec.StopStream(99), Result::UnknownStream);

    EXPECT_EQ(rec.BeginFile(1, {folder.Path(), 0, 5, 5, -1}).result, Result::NoVideoParams);
    EXPECT_EQ(rec.BeginFile(99, {folder.Path(), 0, 5, 5, -1}).result, Result::UnknownStream);
    EXPECT_EQ(rec.AddVideoFrame(1, std::vector<std::uint8_t>(8, 1), true, 0.0), Result::StreamNotReady);
    EXPECT_EQ(rec.AddAudioFrame(1, std::vector<std::uint8_t>(8, 1), true, 0.0), Result::StreamNotReady);

    EXPECT_EQ(rec.SetVideoParam(99, Video()), Result::UnknownStream);
    EXPECT_EQ(rec.SetAudioParam(99, Audio()), Result::UnknownStream);
    EXPECT_EQ(rec.SetVideoParam(1, Video(39, 480)), Result::BadWidth);
    EXPECT_EQ(rec.SetVideoParam(1, Video(640, 29)), Result::BadHeight);
    auto longName = Video();
    longName.codec.assign(256, 'H');
    EXPECT_EQ(rec.SetVideoParam(1, longName), Result::InvalidArgument);
    auto longConfig = Video();
    longConfig.config.assign(257, 1);
    EXPECT_EQ(rec.SetVideoParam(1, longConfig), Result::InvalidArgument);
    EXPECT_EQ(rec.SetVideoParam(1, vexmora::ByteView(std::vector<std::uint8_t>(535))), Result::InvalidArgument);
    EXPECT_EQ(rec.SetAudioParam(1, vexmora::ByteView(std::vector<std::uint8_t>(275))), Result::InvalidArgument);
    EXPECT_EQ(rec.BeginFile(1, {folder.Path(), 0, 5, 5, -1}).result, Result::NoVideoParams)
        << "refused parameters must not be stored";

    ASSERT_EQ(rec.SetVideoParam(1, Video()), Result::Ok);
    EXPECT_EQ(rec.AddVideoFrame(1, vexmora::ByteView(nullptr, 5), true, 0.0), Result::InvalidArgument);
    EXPECT_EQ(rec.AddVideoFrame(1, std::vector<std::uint8_t>(8, 1), true, 0.0), Result::Ok);
    EXPECT_EQ(rec.AddVideoFrame(1, std::vector<std::uint8_t>(vexmora::kMaxVideoFrameBytes + 1, 1), true, 40.0),
              Result::FrameTooLarge);
    EXPECT_EQ(rec.AddAudioFrame(1, std::vector<std::uint8_t>(8, 1), true, 0.0), Result::StreamNotReady)
        << "no audio parameters yet";
    EXPECT_EQ(rec.BeginFile(1, {Unqueryable(folder.Path()), 0, 5, 5, -1}).result, Result::StorageUnusable);

    EXPECT_EQ(rec.StopFile(12345), Result::UnknownFile);
    EXPECT_FALSE(rec.FileExists(12345));
    EXPECT_EQ(rec.CheckStorage(""), Result::NoStoragePath);
    EXPECT_EQ(rec.CheckStorage(Unqueryable(folder.Path())), Result::StorageNotQueryable);
    EXPECT_EQ(rec.CheckStorage(folder.Path()), Result::Ok);
}

TEST(RecorderLifetime, MovedFromRecorderRefusesEverything) {
    Recorder a;
    ASSERT_TRUE(a);
    ASSERT_EQ(a.BeginStream(3), Result::Ok);
    Recorder b(std::move(a));
    // The moved-from state is what is tested here.
    // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_FALSE(a);
    // An emptied recorder answers with a result of its own and pumps nothing, instead of failing
    // on state it no longer has.
    EXPECT_EQ(a.BeginStream(4), Result::NotStarted);
    EXPECT_EQ(a.PumpEvents(0), 0);
    // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_EQ(b.BeginStream(3), Result::StreamExists) << "the stream moves with the recorder";
    Recorder c;
    // c was constructed like a and so has a state of its own, which the assignment has to replace.
    // Stopping stream 3 through c shows that the stream came along on this second move too.
    c = std::move(b);
    EXPECT_EQ(c.StopStream(3), Result::Ok);
}

// Two files of one recording: both callbacks on the owner's thread with the recording's id and the final
// path, a callback that throws does not end it, and the id stays known until StopFile.
TEST(RecorderRecording, FilesAreAnnouncedOnTheOwnersThread) {
    vx::test::CTempFolder folder("api_recording");
    EventLog log;
    log.throwOnBegin = true;
    Recorder rec(log.Callbacks());
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec.BeginStream(7, 1), Result::Ok);
    ASSERT_EQ(rec.SetVideoParam(7, Video()), Result::Ok);
    ASSERT_EQ(rec.SetAudioParam(7, Audio()), Result::Ok);
    CFeeder feeder(rec, 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const vexmora::Recording recording = rec.BeginFile(7, {folder.Path(), 1, 2, 1, 1});
    ASSERT_TRUE(recording) << vexmora::Text(recording.result);
    ASSERT_GE(recording.fileId, 0);
    ASSERT_TRUE(PumpUntil(rec, [&] { return log.Count(false) == 2; }));
    EXPECT_EQ(feeder.Failures(), 0);

    ASSERT_EQ(log.events.size(), 4u);
    for (std::size_t i = 0; i < log.events.size(); ++i) {
        const FileEvent& e = log.events[i];
        EXPECT_EQ(e.begin, i % 2 == 0) << i;
        EXPECT_EQ(e.fileId, recording.fileId) << i;
        EXPECT_EQ(e.thread, std::this_thread::get_id()) << i;
        EXPECT_EQ(std::filesystem::path(e.path).parent_path(), std::filesystem::path(folder.Path())) << e.path;
        EXPECT_EQ(std::filesystem::path(e.path).extension(), ".avi") << e.path;
    }
    EXPECT_EQ(log.events[0].path, log.events[1].path);
    EXPECT_EQ(log.events[2].path, log.events[3].path);
    EXPECT_NE(log.events[0].path, log.events[2].path);
    EXPECT_TRUE(IsFile(log.events[1].path));
    EXPECT_TRUE(IsFile(log.events[3].path));

    EXPECT_TRUE(rec.FileExists(recording.fileId)) << "an ended recording stays known until StopFile";
    EXPECT_EQ(rec.StopFile(recording.fileId), Result::Ok);
    EXPECT_FALSE(rec.FileExists(recording.fileId));
    ASSERT_EQ(log.Count(false), 3) << "StopFile ends the file written last, also of a finished recording";
    EXPECT_EQ(log.events.back().path, log.events[3].path);
    EXPECT_EQ(rec.StopFile(recording.fileId), Result::UnknownFile);
}

// A file cut short ends inside the call that cuts it: StopFile, and the destructor for what is left.
TEST(RecorderRecording, StopFileAndTheDestructorEndTheirFiles) {
    vx::test::CTempFolder folder("api_stop");
    EventLog log;
    std::vector<vexmora::FileId> ids;
    {
        Recorder rec(log.Callbacks());
        ASSERT_TRUE(rec);
        ASSERT_EQ(rec.BeginStream(1), Result::Ok);
        ASSERT_EQ(rec.BeginStream(2), Result::Ok);
        ASSERT_EQ(rec.SetVideoParam(1, Video()), Result::Ok);
        ASSERT_EQ(rec.SetVideoParam(2, Video()), Result::Ok);
        CFeeder feed1(rec, 1);
        CFeeder feed2(rec, 2);
        for (vexmora::StreamId s : {1, 2}) {
            const vexmora::Recording r = rec.BeginFile(s, {folder.Path(), 0, 60, 60, s});
            ASSERT_TRUE(r) << vexmora::Text(r.result);
            ids.push_back(r.fileId);
        }
        ASSERT_TRUE(PumpUntil(rec, [&] { return log.Count(true) == 2; }));

        ASSERT_EQ(rec.StopFile(ids[0]), Result::Ok);
        ASSERT_EQ(log.Count(false), 1) << "StopFile ends the file before it returns";
        EXPECT_EQ(log.events.back().fileId, ids[0]);
        EXPECT_TRUE(IsFile(log.events.back().path));
    }
    ASSERT_EQ(log.Count(false), 2) << "the destructor ends the file still open";
    const FileEvent& last = log.events.back();
    EXPECT_FALSE(last.begin);
    EXPECT_EQ(last.fileId, ids[1]);
    EXPECT_TRUE(IsFile(last.path)) << last.path;
}

// A host whose owner waits on a condition of its own (not in PumpEvents) learns of every file from the
// wakeup: it runs on the record thread once the event is queued, so that PumpEvents(0) then finds it.
TEST(RecorderRecording, TheWakeupTellsOfEveryQueuedEvent) {
    vx::test::CTempFolder folder("api_wakeup");
    EventLog log;
    std::mutex lock;
    std::condition_variable woken;
    int wakes = 0;
    bool onOwner = false;
    const std::thread::id owner = std::this_thread::get_id();
    Recorder rec(log.Callbacks(), [&] {
        const std::lock_guard<std::mutex> hold(lock);
        ++wakes;
        onOwner = onOwner || std::this_thread::get_id() == owner;
        woken.notify_one();
    });
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec.BeginStream(1), Result::Ok);
    ASSERT_EQ(rec.SetVideoParam(1, Video()), Result::Ok);
    CFeeder feeder(rec, 1);
    ASSERT_TRUE(rec.BeginFile(1, {folder.Path(), 0, 1, 1, 1}));
    int seen = 0;
    std::unique_lock<std::mutex> hold(lock);
    while (log.Count(false) < 1) {
        // A bound against a hang only: every event wakes the owner long before it.
        ASSERT_TRUE(woken.wait_for(hold, std::chrono::seconds(20), [&] { return wakes > seen; }));
        seen = wakes;
        hold.unlock();
        EXPECT_GE(rec.PumpEvents(0), 1) << "a wakeup comes after its event is queued";
        hold.lock();
    }
    EXPECT_EQ(log.Count(true), 1);
    EXPECT_TRUE(woken.wait_for(hold, std::chrono::seconds(20), [&] { return wakes == 2; })) << "one for each";
    EXPECT_FALSE(onOwner);
}

// A later end asked of a running recording: it moves the end, in more files when it must, never earlier;
// a recording that has ended by itself says so. The three cases record side by side on streams of their own.
TEST(RecorderRecording, ExtendFileMovesTheEndLaterOnly) {
    struct Case {
        const char* name;
        std::int32_t duration;
        std::int32_t maxFile;
        double askAfterMs;
        std::int32_t askSeconds;
        double minEndMs;  // the last file ends no earlier than this after BeginFile
        int minFiles;
    };
    const Case cases[] = {
        {"a trigger inside the recording moves its end", 2, 60, 1000, 3, 3900, 1},
        {"a shorter ask keeps the later planned end", 4, 60, 500, 1, 3900, 1},
        {"an end past the longest file goes on in more files", 1, 1, 300, 3, 3200, 3},
    };
    constexpr std::size_t kCases = std::size(cases);
    auto begun = std::chrono::steady_clock::now();
    auto sinceBegin = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    };
    std::vector<vexmora::FileId> ids;
    std::vector<int> files(kCases, 0);
    std::vector<double> lastEnd(kCases, 0.0);
    std::vector<int> ends(kCases, 0);
    auto index = [&](vexmora::FileId id) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) return i;
        }
        return kCases;
    };
    vexmora::FileEvents events{[&](vexmora::FileId id, const std::string&) {
                                   if (index(id) < kCases) ++files[index(id)];
                               },
                               [&](vexmora::FileId id, const std::string&) {
                                   if (index(id) >= kCases) return;
                                   lastEnd[index(id)] = sinceBegin();
                                   ++ends[index(id)];
                               }};
    vx::test::CTempFolder folder("api_extend");
    Recorder rec(events);
    ASSERT_TRUE(rec);
    std::vector<std::unique_ptr<CFeeder>> feeders;
    for (std::size_t i = 0; i < kCases; ++i) {
        const auto s = static_cast<vexmora::StreamId>(i + 1);
        ASSERT_EQ(rec.BeginStream(s, 1), Result::Ok);
        ASSERT_EQ(rec.SetVideoParam(s, Video()), Result::Ok);
        feeders.push_back(std::make_unique<CFeeder>(rec, s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ids.resize(kCases, -1);
    begun = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kCases; ++i) {
        const vexmora::Recording r = rec.BeginFile(static_cast<vexmora::StreamId>(i + 1),
                                                   {folder.Path(), 0, cases[i].duration, cases[i].maxFile, 1});
        ASSERT_TRUE(r) << cases[i].name << ": " << vexmora::Text(r.result);
        ids[i] = r.fileId;
    }
    std::vector<bool> asked(kCases, false);
    // Quiet: every file begun has ended, and none began for a while (the next file begins at once).
    ASSERT_TRUE(PumpUntil(rec, [&] {
        std::size_t quiet = 0;
        for (std::size_t i = 0; i < kCases; ++i) {
            if (!asked[i] && sinceBegin() >= cases[i].askAfterMs) {
                EXPECT_EQ(rec.ExtendFile(ids[i], cases[i].askSeconds), Result::Ok) << cases[i].name;
                asked[i] = true;
            }
            const bool over = asked[i] && files[i] > 0 && ends[i] == files[i] && sinceBegin() - lastEnd[i] > 1500;
            quiet += over ? 1 : 0;
        }
        return quiet == kCases;
    }));
    for (std::size_t i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        EXPECT_GE(lastEnd[i], c.minEndMs) << c.name;
        EXPECT_GE(files[i], c.minFiles) << c.name;
        EXPECT_EQ(rec.ExtendFile(ids[i], 5), Result::RecordingEnded) << c.name << ": an ended recording stays ended";
    }
    EXPECT_EQ(rec.ExtendFile(ids[0] ^ 0x100000, 5), Result::UnknownFile);
    EXPECT_EQ(rec.ExtendFile(ids[0], 0), Result::InvalidArgument);
    EXPECT_EQ(rec.ExtendFile(ids[0], 1000001), Result::InvalidArgument);
}

}  // namespace
