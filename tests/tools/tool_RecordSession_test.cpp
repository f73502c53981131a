// The run of the tool against a scripted recorder, a list of frames and a clock that moves only when the
// session waits for notifications.
#include "tools/session/RecordSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <unistd.h>

#include "test_media.h"
#include "tools/feed/Continuity.h"

using namespace vx::tool;
using vexmora::Result;
namespace fs = std::filesystem;

namespace {

class CFakeClock : public IClock {
public:
    double NowMs() override { return m_now; }
    double m_now = 1000.0;
};

// The bytes of video frame n: each frame differs from every other.
std::vector<std::uint8_t> VideoBytes(std::int32_t n) {
    std::vector<std::uint8_t> b(100, 0x22);
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return b;
}

std::vector<std::uint64_t> Hashes(std::int32_t from, std::int32_t to, std::int32_t except = -1, bool audio = false) {
    std::vector<std::uint64_t> h;
    for (std::int32_t n = from; n < to; ++n) {
        if (n == except) continue;
        auto b = VideoBytes(n);
        if (audio) b[99] = 0x33;
        h.push_back(FrameHash(b.data(), b.size()));
    }
    return h;
}

// 25 video frames per second (a key frame each second) and 25 audio frames, for as long as asked.
class CListSource : public IFrameSource {
public:
    explicit CListSource(std::int32_t seconds) : m_count(seconds * 50) {}
    const CInputDescription& Description() const override { return m_desc; }
    bool Next(CMediaFrame& f, std::string* error) override {
        if (m_next >= m_count) return false;
        if (m_next == m_fail_at) {
            *error = "cannot read the input: Input/output error";
            return false;
        }
        f.m_video = m_next % 2 == 0 && !m_no_video;
        const std::int32_t pair = m_next / 2;  // a video frame and its audio frame share a time
        f.m_time_ms = pair * 40.0 + (pair >= m_gap_at ? m_gap_ms : 0.0);
        f.m_key = !f.m_video || (m_next / 2) % 25 == 0;
        f.m_data = VideoBytes(m_next / 2);
        if (!f.m_video) f.m_data[99] = 0x33;  // audio frame n
        if (f.m_video && m_jump_every > 0 && (m_next / 2) % m_jump_every == 0) f.m_jump_ms = 5000.0;
        ++m_next;
        return true;
    }
    std::int32_t m_count;
    std::int32_t m_next = 0;
    std::int32_t m_fail_at = -1;        // this frame's read fails
    std::int32_t m_jump_every = 0;      // every so many video frames say the input's stamps jumped
    bool m_no_video = false;            // every frame is one of a kind the input does not carry: nothing usable
    std::int32_t m_gap_at = INT32_MAX;  // from this video frame on, times are later by m_gap_ms
    double m_gap_ms = 0.0;
    CInputDescription m_desc;
};

// The test's source, lent to the session as if it were opened.
class CLentSource : public IFrameSource {
public:
    explicit CLentSource(IFrameSource& s) : m_s(s) {}
    const CInputDescription& Description() const override { return m_s.Description(); }
    bool Next(CMediaFrame& f, std::string* e) override { return m_s.Next(f, e); }
    IFrameSource& m_s;
};

// Records calls; once a recording begins it announces one file per second-length slot, as many as the
// recording's seconds and at most m_files_per_recording. A stream's first recording names its files
// file<k>.avi, a later one r<n>-file<k>.avi.
class CFakeRecorder : public IRecorderApi {
public:
    explicit CFakeRecorder(CFakeClock& clock) : m_clock(clock) {}
    void SetEvents(vexmora::FileEvents e) override { m_events = std::move(e); }
    Result BeginStream(std::int32_t id, std::int32_t pre) override {
        m_calls.push_back("BeginStream " + std::to_string(id) + " " + std::to_string(pre));
        return Result::Ok;
    }
    Result SetVideoParam(std::int32_t id, const vexmora::VideoParams& p) override {
        m_calls.push_back("Video " + std::to_string(id) + " " + p.codec + " " + std::to_string(p.width) + "x" +
                          std::to_string(p.height) + " " + std::to_string(p.config.size()));
        return m_video_result;
    }
    Result SetAudioParam(std::int32_t id, const vexmora::AudioParams& p) override {
        m_calls.push_back("Audio " + std::to_string(id) + " " + p.codec + " " + std::to_string(p.sampleRate));
        return Result::Ok;
    }
    Result AddVideoFrame(std::int32_t id, vexmora::ByteView, bool, double) override {
        ++m_video_frames;
        ++m_video_by_stream[id];
        if (m_begin_ms < 0) ++m_frames_before_begin;
        return m_frame_result;
    }
    Result AddAudioFrame(std::int32_t, vexmora::ByteView, bool, double) override {
        ++m_audio_frames;
        return Result::Ok;
    }
    vexmora::Recording BeginFile(std::int32_t id, const vexmora::RecordingOptions& o) override {
        m_calls.push_back("BeginFile " + std::to_string(id) + " " + o.folder + " " +
                          std::to_string(o.preRecordSeconds) + " " + std::to_string(o.durationSeconds) + " " +
                          std::to_string(o.maxFileSeconds) + " " + std::to_string(o.streamType));
        m_begin_ms = m_clock.NowMs();
        if (m_begin_result != Result::Ok) return {m_begin_result, -1};
        const std::int32_t n = ++m_begins[id];
        const std::int32_t fileId = 100 + id + 10 * (n - 1);
        const std::string prefix = n == 1 ? "/file" : "/r" + std::to_string(n) + "-file";
        m_recs[fileId] = CRec{o.folder + prefix, m_begin_ms, std::min(m_files_per_recording, o.durationSeconds)};
        return {Result::Ok, fileId};
    }
    Result StopFile(std::int32_t fileId) override {
        m_calls.push_back("StopFile " + std::to_string(fileId));
        const auto it = m_recs.find(fileId);
        if (it == m_recs.end()) return Result::UnknownFile;
        // The stop ends the file it was writing.
        for (std::int32_t k = it->second.files - 1; k >= 0; --k) {
            const std::string path = it->second.base + std::to_string(k) + ".avi";
            if (!m_announced.count(path + "b")) continue;
            if (!m_announced.count(path + "e") && m_events.end) m_events.end(fileId, path);
            break;
        }
        m_recs.erase(it);
        return Result::Ok;
    }
    Result CheckStorage(const std::string& folder) override {
        m_calls.push_back("CheckStorage " + folder);
        return m_storage_result;
    }
    void PumpEvents(std::uint32_t timeoutMs) override {
        m_clock.m_now += timeoutMs;
        if (m_begin_ms < 0 || !m_events.begin || !m_events.end) return;
        // File k of each recording begins at k seconds (later by the delays of it and the files before it)
        // and ends one second later.
        const auto recs = m_recs;  // an event may stop a recording
        for (const auto& [fileId, rec] : recs) {
            double shift = 0.0;
            for (std::int32_t k = 0; k < rec.files && m_recs.count(fileId); ++k) {
                const std::string path = rec.base + std::to_string(k) + ".avi";
                shift += m_file_delay_ms.count(k) != 0 ? m_file_delay_ms.at(k) : 0.0;
                const double begin = rec.begin_ms + k * 1000.0 + shift;
                if (m_clock.NowMs() >= begin && !m_announced.count(path + "b")) {
                    m_announced.insert(path + "b");
                    if (m_make_files) std::ofstream(path) << "file " << k;
                    m_events.begin(fileId, path);
                }
                if (m_ends && m_clock.NowMs() >= begin + 1000.0 && !m_announced.count(path + "e")) {
                    m_announced.insert(path + "e");
                    m_events.end(fileId, path);
                }
            }
        }
    }
    void Stop() override {
        m_calls.push_back("Stop");
        m_stop_ms = m_clock.NowMs();
        // The stop fires the end of each recording's last file once more.
        if (m_events.end && m_ends)
            for (const auto& [fileId, rec] : m_recs)
                m_events.end(fileId, rec.base + std::to_string(rec.files - 1) + ".avi");
        m_recs.clear();
    }

    CFakeClock& m_clock;
    vexmora::FileEvents m_events;
    std::vector<std::string> m_calls;
    struct CRec {
        std::string base;  // path of its files but the number and ".avi"
        double begin_ms;
        std::int32_t files;
    };
    std::map<std::int32_t, CRec> m_recs;            // FileID -> recording in progress
    std::map<std::int32_t, std::int32_t> m_begins;  // stream -> recordings begun
    std::set<std::string> m_announced;
    std::int32_t m_files_per_recording = 3;
    std::map<std::int32_t, double> m_file_delay_ms;  // file k begins this much later than its slot
    bool m_ends = true;
    bool m_make_files = false;  // each announced file exists on disk
    Result m_video_result = Result::Ok;
    Result m_frame_result = Result::Ok;
    Result m_begin_result = Result::Ok;
    Result m_storage_result = Result::Ok;
    double m_begin_ms = -1;
    double m_stop_ms = -1;
    std::int64_t m_video_frames = 0;
    std::int64_t m_audio_frames = 0;
    std::int64_t m_frames_before_begin = 0;
    std::map<std::int32_t, std::int64_t> m_video_by_stream;
};

struct CRun {
    CFakeClock clock;
    CFakeRecorder recorder{clock};
    CListSource source{60};
    CToolOptions options;
    CInputDescription& input = source.m_desc;
    std::ostringstream out, err;
    int stopAfterFrames = -1;  // a stop signal once this many video frames were pushed
    std::mutex probeLock;      // with --discard, files are read back on other threads
    std::vector<std::string> probed;
    std::vector<std::uint64_t> fileFrames = Hashes(25, 50);  // what every file holds
    std::vector<std::uint64_t> fileAudio = Hashes(25, 50, -1, true);
    bool live = false;                     // the input is a network source that may stall
    std::string unreadable;                // a file whose read-back fails (its name)
    std::uint64_t available = UINT64_MAX;  // what the storage's volume still takes

    CRun() {
        options.m_out = vx::test::ScratchDir() + "/rec" + std::to_string(++s_serial);
        options.m_pre = 2;
        options.m_duration = 3;
        options.m_max_file = 1;
        input.m_video.m_codec = "H264";
        input.m_video.m_width = 320;
        input.m_video.m_height = 240;
        input.m_video.m_framerate = 25;
        input.m_audio = CAudioInfo{"PCMU", 8000, 8, 1};
        input.m_audio_frames_per_second = 25;
        input.m_paced = true;
    }
    int Go() {
        CReporter reporter(out, err, options.m_json, false, options.m_out);
        CSessionHooks hooks;
        hooks.m_stop_signal = [this] {
            return stopAfterFrames >= 0 && recorder.m_video_frames >= stopAfterFrames ? SIGINT : 0;
        };
        hooks.m_signal_name = [](int) { return std::string("SIGINT"); };
        hooks.m_available_bytes = [this](const std::string&) { return available; };
        hooks.m_probe = [this](const std::string& path, const std::vector<std::uint8_t>&) {
            {
                std::lock_guard<std::mutex> guard(probeLock);
                probed.push_back(path);
            }
            CFileReport r;
            r.m_path = path;
            r.m_readable = unreadable.empty() || fs::path(path).filename() != unreadable;
            if (!r.m_readable) r.m_problem = "no RIFF header";
            r.m_video_hashes = fileFrames;
            r.m_audio_hashes = fileAudio;
            r.m_video_frames = static_cast<std::int64_t>(fileFrames.size());
            return r;
        };
        CSessionInput in;
        in.m_name = "input-1";
        in.m_url = "list";
        in.m_folder = options.m_out;
        in.m_live = live;
        in.m_open = [this](std::function<bool()>, std::string*) { return std::make_unique<CLentSource>(source); };
        std::vector<CSessionInput> inputs;
        inputs.push_back(std::move(in));
        CRecordSession session(options, std::move(inputs), recorder, reporter, clock, hooks);
        return session.Run();
    }
    static inline int s_serial = 0;
};

std::size_t IndexOf(const std::vector<std::string>& calls, const std::string& prefix) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
}

}  // namespace

TEST(RecordSession, RecordsAfterBufferingThePreRecordTime) {
    CRun run;
    EXPECT_EQ(run.Go(), kExitOk) << run.err.str();
    const auto& c = run.recorder.m_calls;
    const std::string out = run.options.m_out;
    // Storage checked first; the stream begun with the pre-record time that sizes its ring buffers.
    EXPECT_EQ(c.at(0), "CheckStorage " + out);
    EXPECT_LT(IndexOf(c, "BeginStream 1 2"), IndexOf(c, "Video 1 H264 320x240 0"));
    EXPECT_LT(IndexOf(c, "Video 1 H264 320x240 0"), IndexOf(c, "Audio 1 PCMU 8000"));
    EXPECT_LT(IndexOf(c, "Audio 1 PCMU 8000"), IndexOf(c, "BeginFile 1 " + out + " 2 3 1 -1"));
    EXPECT_EQ(c.back(), "Stop");
    EXPECT_TRUE(fs::is_directory(out));
    // It began once a key frame lay more than pre + 1 = 3 s back: at the video frame of 3040 ms.
    EXPECT_EQ(run.recorder.m_frames_before_begin, 77);
    // It ends when the third file has ended, not when the input runs out.
    EXPECT_NEAR(run.recorder.m_stop_ms - run.recorder.m_begin_ms, 3000.0, 100.0);
    EXPECT_EQ(run.probed.size(), 3u);
    const std::string shown = run.out.str();
    EXPECT_NE(shown.find("ProcessBegin FileID 101  file0.avi"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ProcessEnd   FileID 101  file2.avi  (again)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("nothing lost"), std::string::npos) << shown;
}

TEST(RecordSession, StorageAndRecorderRefusalsAreExplained) {
    struct Case {
        Result storage, video, begin;
        const char* message;
    };
    const Result ok = Result::Ok;
    const Case cases[] = {
        {Result::StorageFull, ok, ok, " refused: less than 200 MiB free"},
        {Result::StorageNotQueryable, ok, ok, "refused: the storage folder cannot be queried (missing?)"},
        {ok, Result::BadWidth, ok, "the picture is 320x240, smaller than the recorder takes (at least 40x30)"},
        {ok, Result::UnknownStream, ok, "the video parameters were refused (result -1)"},
        {ok, ok, Result::StorageUnusable,
         "could not begin: the storage check failed (missing folder, or less than 200 MiB free) (result -3)"},
        {ok, ok, Result::TooManyRecordings, "ten recordings are already busy on this stream (result -7)"},
        {ok, ok, Result::NoThread, "the recording could not be started (no record thread) (result -6)"},
    };
    for (const Case& k : cases) {
        CRun run;
        run.recorder.m_storage_result = k.storage;
        run.recorder.m_video_result = k.video;
        run.recorder.m_begin_result = k.begin;
        EXPECT_EQ(run.Go(), kExitFailed) << k.message;
        EXPECT_NE(run.err.str().find(k.message), std::string::npos) << run.err.str();
        EXPECT_EQ(run.recorder.m_calls.back(), "Stop");
        if (k.storage != ok) {
            EXPECT_EQ(IndexOf(run.recorder.m_calls, "BeginStream"), run.recorder.m_calls.size());
        }
    }
}

TEST(RecordSession, UnwritableFolderIsRefusedBeforeAnyStream) {
    CRun run;
    const std::string file = vx::test::ScratchDir() + "/plain-file";
    { std::ofstream(file) << "x"; }
    run.options.m_out = file + "/rec";  // below a file: cannot be created
    EXPECT_EQ(run.Go(), kExitFailed);
    EXPECT_NE(run.err.str().find("cannot create storage folder"), std::string::npos) << run.err.str();
    EXPECT_EQ(IndexOf(run.recorder.m_calls, "BeginStream"), run.recorder.m_calls.size());
}

// The folder check writes a new file of its own: a link planted under the probe's former fixed name (or
// any name) is neither followed nor cut, and the folder still counts as writable.
TEST(RecordSession, WriteProbeNeverFollowsAPlantedLink) {
    CRun run;
    const std::string secret = vx::test::ScratchDir() + "/probe-secret";
    { std::ofstream(secret) << "root's private file"; }
    fs::create_directories(run.options.m_out);
    fs::create_symlink(secret, fs::path(run.options.m_out) / ".vexmora-record-write-test");
    EXPECT_EQ(run.Go(), kExitOk) << run.err.str();
    std::ifstream in(secret);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "root's private file");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(run.options.m_out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".vexmora-record-write-test"}) << "the probe left a file behind";
}

TEST(RecordSession, StopSignalStopsTheRecordingsAndSaysSo) {
    CRun run;
    run.stopAfterFrames = 100;  // one second into the recording
    EXPECT_EQ(run.Go(), 128 + SIGINT);
    EXPECT_EQ(run.recorder.m_calls.back(), "Stop");
    EXPECT_NE(run.out.str().find("stopped by SIGINT"), std::string::npos) << run.out.str();
    EXPECT_LT(run.recorder.m_video_frames, 102);
}

TEST(RecordSession, MissingEndsAndRefusedFramesAreProblems) {
    CRun run;
    run.recorder.m_ends = false;
    run.recorder.m_frame_result = Result::StreamNotReady;
    run.source.m_count = 6 * 50;  // the recordings never end: the input does, before their time is up
    EXPECT_EQ(run.Go(), kExitInputProblems);
    const std::string err = run.err.str();
    EXPECT_NE(err.find("the input ended"), std::string::npos) << err;
    EXPECT_NE(err.find("no ProcessEnd came for file0.avi"), std::string::npos) << err;
    EXPECT_NE(err.find("frames were refused by the recorder (result -2)"), std::string::npos) << err;
}

// A file the recorder gave up because a write found no room says so, not only that it cannot be read.
TEST(RecordSession, AFileLostToAFullDiskSaysSo) {
    for (const std::uint64_t available : {std::uint64_t{0}, std::uint64_t{1} << 30}) {
        CRun run;
        run.unreadable = "file1.avi";
        run.available = available;
        EXPECT_EQ(run.Go(), kExitProblems);
        const std::string err = run.err.str();
        EXPECT_NE(err.find("file1.avi is not readable: no RIFF header"), std::string::npos) << err;
        EXPECT_EQ(err.find("(disk full") != std::string::npos, available == 0) << err;
    }
}

// A file that begins late (every name of its second taken, say) leaves a gap: a problem with its seconds.
TEST(RecordSession, AFileThatBeginsLateIsAGap) {
    const struct {
        const char* what;
        std::map<std::int32_t, double> delays;
        int exit;
        const char* said;
    } cases[] = {
        {"the first file 5 s late",
         {{0, 5000.0}},
         kExitProblems,
         "stream 1: no file was being written for 5.0 s before file0.avi began (a gap)"},
        {"the second file 4 s late",
         {{1, 4000.0}},
         kExitProblems,
         "stream 1: no file was being written for 4.0 s before file1.avi began (a gap)"},
        {"no file ever", {{0, 600000.0}}, kExitProblems, "stream 1: no file could be begun in the last "},
        {"a file 2 s late: no gap", {{1, 2000.0}}, kExitOk, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRun run;
        run.options.m_duration = 10;
        run.recorder.m_files_per_recording = 10;
        run.recorder.m_file_delay_ms = c.delays;
        EXPECT_EQ(run.Go(), c.exit) << run.err.str();
        const std::string err = run.err.str();
        if (c.said[0] != '\0') {
            EXPECT_NE(err.find(std::string("PROBLEM: ") + c.said), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("(a gap)"), std::string::npos) << err;
        }
    }
}

// A source that sends nothing usable keeps the run no longer than its recording's time would take.
TEST(RecordSession, ASourceThatGivesNoFrameEndsAtItsRecordingsTime) {
    CRun run;
    run.input.m_audio.reset();  // and all it sends is audio: not one frame the input's streams take
    run.source.m_no_video = true;
    EXPECT_EQ(run.Go(), kExitInputProblems) << run.err.str();
    // Its recording's time (pre-record 2 s + 1 s + 3 s) and the wait for a source (10 s).
    EXPECT_NE(run.err.str().find("the input gave no usable frame in 16.0 s: nothing was recorded"), std::string::npos)
        << run.err.str();
    EXPECT_LT(run.clock.m_now, 1000.0 + 18000.0) << "the run took " << run.clock.m_now - 1000.0 << " ms";
    EXPECT_EQ(IndexOf(run.recorder.m_calls, "BeginFile"), run.recorder.m_calls.size());
}

// A source whose stamps jump all the time is told of once a second; the summary counts every jump.
TEST(RecordSession, DiscontinuityLinesAreRateLimited) {
    CRun run;
    run.options.m_json = true;
    run.source.m_jump_every = 1;
    run.Go();
    const std::string out = run.out.str();
    std::size_t lines = 0;
    for (std::size_t at = out.find("\"event\":\"discontinuity\""); at != std::string::npos;
         at = out.find("\"event\":\"discontinuity\"", at + 1)) {
        ++lines;
    }
    const double seconds = (run.clock.m_now - 1000.0) / 1000.0;
    EXPECT_GE(lines, 2u) << out;
    EXPECT_LE(static_cast<double>(lines), seconds + 1.0) << out;
    EXPECT_NE(out.find("more before, not shown)"), std::string::npos) << out;
    const std::size_t counted = out.find("\"discontinuities\":");
    ASSERT_NE(counted, std::string::npos) << out;
    EXPECT_GT(std::stoi(out.substr(counted + 18)), static_cast<int>(lines) * 10) << out;
}

TEST(RecordSession, ShortInputWithoutLoopIsAnError) {
    CRun run;
    run.source.m_count = 2 * 50;  // less than pre + 1 seconds
    EXPECT_EQ(run.Go(), kExitFailed);
    EXPECT_NE(run.err.str().find("the input ended before 3 s were buffered"), std::string::npos) << run.err.str();
    EXPECT_EQ(IndexOf(run.recorder.m_calls, "BeginFile"), run.recorder.m_calls.size());
}

TEST(RecordSession, SeveralStreamsEachGetAFolderAndARecording) {
    CRun run;
    run.options.m_streams = 2;
    run.options.m_json = true;
    EXPECT_EQ(run.Go(), kExitOk) << run.err.str();
    const auto& c = run.recorder.m_calls;
    EXPECT_NE(IndexOf(c, "BeginFile 1 " + run.options.m_out + "/stream-1 "), c.size());
    EXPECT_NE(IndexOf(c, "BeginFile 2 " + run.options.m_out + "/stream-2 "), c.size());
    EXPECT_EQ(run.probed.size(), 6u);
    EXPECT_EQ(run.recorder.m_video_by_stream[1], run.recorder.m_video_by_stream[2]);  // every frame to both
    EXPECT_GT(run.recorder.m_video_by_stream[1], 0);
    const std::string out = run.out.str();
    EXPECT_NE(out.find("{\"event\":\"ProcessBegin\",\"stream\":2,\"file_id\":102,"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"event\":\"summary\",\"files\":[{"), std::string::npos) << out;
    EXPECT_NE(out.find("\"problems\":[],"), std::string::npos) << out;
}

// In a storage folder others may write, what they planted below it is never recorded into: a link where
// a stream's folder goes (root would write into its target), or a folder they made (they could empty it).
TEST(RecordSession, PlantedStreamFoldersAreRefused) {
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string& out, const std::string& victim)> plant;
        int exit;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a link to another folder", false,
         [](const std::string& out, const std::string& victim) {
             fs::create_directory_symlink(victim, out + "/stream-1");
         },
         kExitFailed, "stream-1 is a symbolic link; refused"},
        {"a dangling link", false,
         [](const std::string& out, const std::string& victim) {
             fs::create_directory_symlink(victim + "/none", out + "/stream-2");
         },
         kExitFailed, "stream-2 is a symbolic link; refused"},
        {"a file", false, [](const std::string& out, const std::string&) { std::ofstream(out + "/stream-1") << "x"; },
         kExitFailed, "stream-1 is not a folder"},
        {"a folder of another user", true,
         [](const std::string& out, const std::string&) {
             fs::create_directory(out + "/stream-1");
             ASSERT_EQ(chown((out + "/stream-1").c_str(), 65534, 65534), 0);
         },
         kExitFailed, "stream-1 belongs to another user, in a folder others may write; refused"},
        {"a folder of our own, made earlier", false,
         [](const std::string& out, const std::string&) { fs::create_directory(out + "/stream-1"); }, kExitOk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("needs root to give a folder to another user; case skipped\n");
            continue;
        }
        CRun run;
        run.options.m_streams = 2;
        const std::string out = run.options.m_out;
        const std::string victim = out + "-victim";
        fs::create_directories(out);
        fs::create_directories(victim);
        fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);  // 1777, as /tmp
        c.plant(out, victim);
        EXPECT_EQ(run.Go(), c.exit) << run.err.str();
        if (c.said[0] != '\0') {
            EXPECT_NE(run.err.str().find(c.said), std::string::npos) << run.err.str();
            EXPECT_EQ(IndexOf(run.recorder.m_calls, "BeginStream"), run.recorder.m_calls.size());
        }
        EXPECT_TRUE(fs::is_empty(victim));
    }
}

TEST(RecordSession, FramesMissingInsideAFileAreReported) {
    CRun run;
    run.fileFrames = Hashes(25, 50, 30);
    EXPECT_EQ(run.Go(), kExitProblems);
    EXPECT_NE(run.err.str().find("1 video frames are missing inside file0.avi"), std::string::npos) << run.err.str();

    CRun audio;
    audio.fileAudio = Hashes(25, 50, 40, true);
    EXPECT_EQ(audio.Go(), kExitProblems);
    EXPECT_NE(audio.err.str().find("1 audio frames are missing inside file0.avi"), std::string::npos)
        << audio.err.str();

    CRun other;
    other.fileFrames = Hashes(25, 30);
    other.fileFrames.push_back(12345);  // never pushed
    EXPECT_EQ(other.Go(), kExitProblems);
    EXPECT_NE(other.err.str().find("the video frames of file0.avi are not those that were pushed"), std::string::npos)
        << other.err.str();
}

TEST(RecordSession, ARecordingWithFewerFilesThanPlannedEndsWhenItsTimeIsUp) {
    CRun run;
    run.recorder.m_files_per_recording = 2;  // a slow clock made two files of the three planned
    EXPECT_EQ(run.Go(), kExitOk) << run.err.str();
    // Its time (3 s) is up after the second file ended at 2 s: two quiet seconds later the run ends.
    EXPECT_NEAR(run.recorder.m_stop_ms - run.recorder.m_begin_ms, 4000.0, 100.0);
    EXPECT_EQ(run.probed.size(), 2u);
}

// Files that end early at the size limit are followed by the next: a recording of 3 s in files of up to
// 60 s that the recorder cuts into three lasts its whole time, every file checked.
TEST(RecordSession, ARecordingSplitBySizeLastsItsWholeTime) {
    CRun run;
    run.options.m_max_file = 60;
    EXPECT_EQ(run.Go(), kExitOk) << run.err.str();
    EXPECT_NEAR(run.recorder.m_stop_ms - run.recorder.m_begin_ms, 3000.0, 100.0);
    EXPECT_EQ(run.probed.size(), 3u);
    const std::string shown = run.out.str();
    EXPECT_NE(shown.find("ProcessEnd   FileID 101  file2.avi  (again)"), std::string::npos) << shown;
}

TEST(RecordSession, DiscardChecksEachFileAtItsEndAndDeletesIt) {
    CRun run;
    run.options.m_discard = true;
    run.options.m_json = true;
    run.recorder.m_make_files = true;
    EXPECT_EQ(run.Go(), kExitOk) << run.err.str();
    const std::string dir = run.options.m_out;
    // Each file read back once: the last file's second end (from the stop) does not ask again.
    std::sort(run.probed.begin(), run.probed.end());
    EXPECT_EQ(run.probed, (std::vector<std::string>{dir + "/file0.avi", dir + "/file1.avi", dir + "/file2.avi"}));
    EXPECT_TRUE(fs::is_empty(dir));
    const std::string out = run.out.str();
    EXPECT_NE(out.find("\"path\":\"" + dir + "/file1.avi\",\"readable\":true,"), std::string::npos) << out;
    std::size_t deleted = 0;
    const std::string mark = "\"deleted\":true";
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) ++deleted;
    EXPECT_EQ(deleted, 3u) << out;
    EXPECT_NE(out.find("\"problems\":[],"), std::string::npos) << out;

    // A file that fails its check stays for a look at it.
    CRun faulty;
    faulty.options.m_discard = true;
    faulty.recorder.m_make_files = true;
    faulty.fileFrames = Hashes(25, 50, 30);
    EXPECT_EQ(faulty.Go(), kExitProblems);
    EXPECT_EQ(faulty.probed.size(), 3u);
    for (const char* name : {"file0.avi", "file1.avi", "file2.avi"})
        EXPECT_TRUE(fs::exists(faulty.options.m_out + "/" + name)) << name;
    EXPECT_NE(faulty.err.str().find("1 video frames are missing inside file0.avi"), std::string::npos)
        << faulty.err.str();
    EXPECT_EQ(faulty.out.str().find("deleted once checked"), std::string::npos) << faulty.out.str();
}

// A live source that goes silent: its recording is stopped once the silence has lasted the stall time,
// the file the recorder began during the silence is named, and when frames come again a new recording
// begins for what is left of the time, once the pre-record time is buffered anew.
TEST(RecordSession, StalledLiveSourceEndsItsRecordingAndANewOneFollows) {
    CRun run;
    run.live = true;
    run.options.m_duration = 12;
    run.options.m_json = true;
    run.recorder.m_files_per_recording = 100;
    run.source.m_gap_at = 112;  // nothing from 4.48 s to 7.48 s
    run.source.m_gap_ms = 3000.0;
    EXPECT_EQ(run.Go(), kExitInputProblems) << run.err.str();
    const auto& c = run.recorder.m_calls;
    const std::string out = run.options.m_out;
    // Begun at 3.04 s with 12 s to record; stopped 2 s into the silence; begun again at 11.04 s (3 s after
    // the first key frame after it) for the 4 s that were left.
    const std::size_t first = IndexOf(c, "BeginFile 1 " + out + " 2 12 1 -1");
    const std::size_t stop = IndexOf(c, "StopFile 101");
    const std::size_t second = IndexOf(c, "BeginFile 1 " + out + " 2 4 1 -1");
    EXPECT_LT(first, stop);
    EXPECT_LT(stop, second);
    EXPECT_LT(second, c.size());
    const std::string shown = run.out.str();
    EXPECT_NE(shown.find("{\"event\":\"source_stalled\",\"input\":\"input-1\",\"time\":6.4"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\"event\":\"source_resumed\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("file1.avi began"), std::string::npos) << shown;  // began before the silence
    for (const char* name : {"file2.avi", "file3.avi"})
        EXPECT_NE(shown.find(std::string("was silent when ") + name + " began"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"path\":\"" + out + "/r2-file3.avi\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"stalls\":1,"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"recordings\":2,"), std::string::npos) << shown;
}

// An input whose read fails says why, in an event and in its problems: it ended early, whatever kind of
// input it is.
TEST(RecordSession, AnInputThatFailsToReadSaysWhy) {
    for (const bool live : {false, true}) {
        CRun run;
        run.live = live;
        run.options.m_duration = 6;
        run.options.m_reconnect = 0;
        run.options.m_json = true;
        run.recorder.m_files_per_recording = 100;
        run.source.m_fail_at = 250;  // at 5 s, while recording
        EXPECT_EQ(run.Go(), kExitInputProblems) << run.err.str();
        const std::string shown = run.out.str();
        EXPECT_NE(shown.find(live ? "\"event\":\"source_lost\"" : "\"event\":\"input_ended\""), std::string::npos)
            << shown;
        EXPECT_NE(shown.find("\"message\":\"cannot read the input: Input/output error\""), std::string::npos) << shown;
        EXPECT_NE(shown.find(live ? "\"state\":\"lost\"" : "\"state\":\"ended early\""), std::string::npos) << shown;
        EXPECT_NE(shown.find("\"reason\":\"cannot read the input: Input/output error\""), std::string::npos) << shown;
    }
}
