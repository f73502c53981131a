#include "tools/session/RecordSession.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/File.h"
#include "platform/Random.h"
#include "platform/Storage.h"
#include "tools/feed/Continuity.h"
#include "tools/feed/FeedPool.h"
#include "tools/feed/FrameLog.h"
#include "tools/input/MediaRecords.h"
#include "tools/report/ProbeQueue.h"
#include "tools/report/ResultText.h"
#include "tools/session/Cores.h"
#include "vexmora/Plan.h"

namespace fs = std::filesystem;

namespace vx::tool {

namespace {

constexpr double kProgressEveryMs = 250.0;
constexpr double kPumpSliceMs = 50.0;
// A live source that sends nothing this long (or half the timeout, when shorter) has stalled.
constexpr double kStallMs = 2000.0;
constexpr std::size_t kStreamsPerFeed = 64;  // streams of a file input one feed pushes to
// A begin notice reaches us up to a pump slice after the file began, and a live source's frames come in
// small bursts: a file whose notice came this soon after the last frame may still hold frames of its own.
constexpr double kBeginNoticeLagMs = 250.0;
constexpr double kNextFileWaitMs = 2000.0;

std::set<std::string> TemporaryFiles(const std::string& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".tmp") found.insert(it->path().string());
    }
    return found;
}

std::int64_t SizeOf(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    if (ec) n = fs::file_size(path + ".tmp", ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// Empty when the folder exists (or was made) and takes a new file.
std::string PrepareFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "cannot create storage folder " + folder + ": " + ec.message();
    if (!fs::is_directory(folder, ec)) return "storage folder " + folder + " is not a folder";
    // A new file under a name nobody can guess: whatever is planted in the folder (a link under a fixed
    // probe name) is never opened, followed or cut.
    const std::string probe = (fs::path(folder) / (".vexmora-record-write-test-" + vx::RandomHex(8))).string();
    vx::CFileHandle file;
    if (vx::FsCreateNewFile(probe, true, &file) != vx::FsCreateResult::kCreated) {
        return "storage folder " + folder + " is not writable";
    }
    std::FILE* stream = vx::FsStreamFromFile(std::move(file), "wb");
    bool written = stream != nullptr && std::fwrite("x", 1, 1, stream) == 1;
    if (stream != nullptr) written = std::fclose(stream) == 0 && written;
    (void)vx::FsRemoveFile(probe);
    if (!written) return "storage folder " + folder + " is not writable";
    return {};
}

}  // namespace

std::int32_t SizingPreRecordTime(std::int32_t pre, double videoFps, double audioFps) {
    const double span = static_cast<double>(pre) + 2.0;
    const auto needVideo = static_cast<std::int64_t>(std::ceil(span * videoFps));
    const auto needAudio = static_cast<std::int64_t>(std::ceil(span * audioFps));
    const std::int32_t p = vexmora::PreRecordTimeHolding(pre, needVideo, needAudio);
    // No ring holds that much (a pre-record time of years): the rings of the time asked for.
    return p >= 0 ? p : std::max(pre, 0);
}

std::string StreamFolder(const std::string& out, std::int32_t streams, std::int32_t streamId) {
    if (streams <= 1) return out;
    return (fs::path(out) / ("stream-" + std::to_string(streamId))).string();
}

namespace {

std::string Describe(const CInputDescription& d, const std::string& input) {
    std::string text = "input " + input + ": " + d.m_video.m_codec + " " + std::to_string(d.m_video.m_width) + "x" +
                       std::to_string(d.m_video.m_height) + " " + std::to_string(d.m_video.m_framerate) + " fps";
    if (d.m_audio) {
        text += ", audio " + d.m_audio->m_codec + " " + std::to_string(d.m_audio->m_samplerate) + " Hz " +
                std::to_string(d.m_audio->m_channels) + " ch";
    } else {
        text += ", no audio";
    }
    return text;
}

std::string Seconds(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", ms / 1000.0);
    return buf;
}

}  // namespace

struct CStreamRun {
    std::int32_t m_id = 0;
    std::size_t m_input = 0;
    std::size_t m_feed = 0;  // of its input
    std::string m_folder;
    std::int32_t m_file_id = -1;   // the recording in progress
    std::int32_t m_epoch = -1;     // of the feed, when the last recording began
    bool m_started = false;        // a recording has begun
    double m_deadline_ms = 0.0;    // wall time its recording time is up
    double m_begin_ms = 0.0;       // of the recording in progress
    std::int32_t m_seconds = 0;    // its length
    std::int64_t m_ended = 0;      // its files that ended by themselves
    bool m_between_files = false;  // its last event was the end of a file
    double m_last_end_ms = 0.0;
    bool m_done = false;
};

struct CInputRun {
    CSessionInput m_spec;
    std::unique_ptr<IFrameSource> m_first;  // opened, until its first feed takes it
    std::string m_open_error;
    CInputDescription m_desc;
    bool m_usable = false;  // opened and registered
    bool m_has_audio = false;
    std::vector<std::size_t> m_streams;
    std::vector<std::unique_ptr<CFeed>> m_feeds;
    bool m_stalled = false;
    double m_stall_from_ms = 0.0;
    bool m_lost = false;      // at some time
    bool m_lost_now = false;  // and not reopened yet
    bool m_ended_early = false;
    CInputSummary m_sum;
};

struct CFileSeen {
    std::string m_path;
    std::int32_t m_file_id = 0;
    bool m_begun = false;
    bool m_ended = false;
    bool m_queued = false;                // its read-back was asked for
    double m_begin_ms = 0.0;              // wall time of its ProcessBegin
    std::size_t m_stream = SIZE_MAX;      // whose file, when known
    std::optional<CFileReport> m_report;  // once read back
    std::vector<std::string> m_problems;  // what its read-back found
};

struct CRecordSession::CState {
    const CToolOptions& m_opt;
    IRecorderApi& m_rec;
    CReporter& m_rep;
    IClock& m_clock;
    CSessionHooks m_hooks;

    std::vector<CInputRun> m_inputs;
    std::vector<CStreamRun> m_streams;
    std::map<std::int32_t, std::size_t> m_stream_of_file;
    std::vector<CFileSeen> m_files;
    std::map<std::string, std::size_t> m_file_index;
    std::map<std::string, std::set<std::string>> m_tmp_before;  // folder -> temporary files found at start
    std::vector<std::string> m_problems;                        // of the run, beyond the inputs' and the files'
    std::atomic<bool> m_stop{false};                            // for blocking reads: the run is ending
    bool m_stopping = false;
    bool m_recording = false;
    int m_signal = 0;
    double m_start_ms = 0.0;
    double m_record_start_ms = 0.0;
    double m_last_progress_ms = -1e300;
    std::unique_ptr<CFeedPool> m_pool;
    std::unique_ptr<CProbeQueue> m_checks;  // files being read back and checked as they ended
    double m_check_cpu_by_last_end = 0.0;   // the checks' CPU seconds when the latest ProcessEnd came

    CState(const CToolOptions& o, IRecorderApi& r, CReporter& rep, IClock& c, CSessionHooks h)
        : m_opt(o), m_rec(r), m_rep(rep), m_clock(c), m_hooks(std::move(h)) {}

    double Since(double t) { return (m_clock.NowMs() - t) / 1000.0; }
    bool StopAsked() {
        if (m_signal == 0 && m_hooks.m_stop_signal) m_signal = m_hooks.m_stop_signal();
        if (m_signal != 0) m_stop = true;
        return m_signal != 0;
    }
    bool Prepare();
    void OpenInputs();
    bool RegisterStreams(CInputRun& in);
    void MakeFeeds(CInputRun& in);
    double StepInline();
    void Follow(CInputRun& in);
    void FollowStream(CInputRun& in, CStreamRun& s, const CFeedStatus& st);
    void BeginRecording(CInputRun& in, CStreamRun& s, std::int32_t seconds, std::int32_t epoch);
    void StopRecording(CStreamRun& s);
    void InputProblem(CInputRun& in, const std::string& text, bool say = true);
    bool AllDone() const;
    void Pump(std::uint32_t timeoutMs);
    void ShowProgress(bool force);
    CFileSeen& Seen(const std::string& path);
    std::vector<std::uint8_t> FirstPrefix(const CInputRun& in) const;
    void Check(CFileSeen& f);
    void Judge(CFileReport r);
    void TakeChecks(bool wait);
    int Finish(bool failed);
};

CFileSeen& CRecordSession::CState::Seen(const std::string& path) {
    auto it = m_file_index.find(path);
    if (it != m_file_index.end()) return m_files[it->second];
    m_file_index[path] = m_files.size();
    m_files.push_back(CFileSeen{path, 0, false, false, false, 0.0, SIZE_MAX, std::nullopt, {}});
    return m_files.back();
}

bool CRecordSession::CState::Prepare() {
    std::int32_t id = 0;
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
        for (std::int32_t k = 1; k <= m_opt.m_streams; ++k) {
            CStreamRun s;
            s.m_id = ++id;
            s.m_input = i;
            s.m_folder = StreamFolder(m_inputs[i].m_spec.m_folder, m_opt.m_streams, k);
            const std::string problem = PrepareFolder(s.m_folder);
            if (!problem.empty()) {
                m_rep.Error(problem);
                return false;
            }
            const vexmora::Result storage = m_rec.CheckStorage(s.m_folder);
            if (storage != vexmora::Result::Ok) {
                m_rep.Error("storage folder " + s.m_folder + " refused: " + vexmora::Text(storage));
                return false;
            }
            m_tmp_before[s.m_folder] = TemporaryFiles(s.m_folder);
            m_inputs[i].m_streams.push_back(m_streams.size());
            m_streams.push_back(std::move(s));
        }
    }
    return true;
}

// Every input at once on threads of their own when feeding on threads: a camera that does not answer
// holds up only itself.
void CRecordSession::CState::OpenInputs() {
    auto open = [this](CInputRun& in) {
        in.m_first = in.m_spec.m_open ? in.m_spec.m_open([this] { return m_stop.load(); }, &in.m_open_error) : nullptr;
        if (!in.m_first && in.m_open_error.empty()) in.m_open_error = "cannot open input " + in.m_spec.m_url;
    };
    if (m_hooks.m_feed_threads == 0) {
        for (CInputRun& in : m_inputs) open(in);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> openers;
    const std::size_t n = std::min<std::size_t>(m_inputs.size(), 16);
    for (std::size_t t = 0; t < n; ++t) {
        openers.emplace_back([&] {
            for (std::size_t i = next++; i < m_inputs.size(); i = next++) open(m_inputs[i]);
        });
    }
    for (std::thread& t : openers) t.join();
}

bool CRecordSession::CState::RegisterStreams(CInputRun& in) {
    const CVideoInfo& v = in.m_desc.m_video;
    const vexmora::VideoParams video = VideoParamsOf(v);
    in.m_has_audio = in.m_desc.m_audio.has_value();
    const std::int32_t sizing =
        SizingPreRecordTime(m_opt.m_pre, v.m_framerate, in.m_has_audio ? in.m_desc.m_audio_frames_per_second : 0.0);
    const std::string who = m_inputs.size() > 1 ? "input " + in.m_spec.m_name + ": " : "";
    for (const std::size_t index : in.m_streams) {
        const std::int32_t id = m_streams[index].m_id;
        // The time sizes the ring buffers, which the parameters create.
        vexmora::Result rc = m_rec.BeginStream(id, sizing);
        if (rc != vexmora::Result::Ok) {
            m_rep.Error(who + "stream " + std::to_string(id) + " could not be registered (result " +
                        std::to_string(ResultNumber(rc)) + ")");
            return false;
        }
        rc = m_rec.SetVideoParam(id, video);
        if (rc == vexmora::Result::BadWidth || rc == vexmora::Result::BadHeight) {
            m_rep.Error(who + "the picture is " + std::to_string(v.m_width) + "x" + std::to_string(v.m_height) +
                        ", smaller than the recorder takes (at least 40x30)");
            return false;
        }
        if (rc != vexmora::Result::Ok) {
            m_rep.Error(who + "the video parameters were refused (result " + std::to_string(ResultNumber(rc)) + ")");
            return false;
        }
        if (in.m_has_audio) {
            rc = m_rec.SetAudioParam(id, AudioParamsOf(*in.m_desc.m_audio));
            if (rc != vexmora::Result::Ok) {
                m_rep.Warning(who + "the audio parameters were refused (result " + std::to_string(ResultNumber(rc)) +
                              "); recording video only");
                in.m_has_audio = false;
            }
        }
    }
    return true;
}

// A live source is read once however many streams it feeds. A file is read by a feed for every
// kStreamsPerFeed of its streams, up to one a feeding thread, each with its own copy of the input, so that
// pushing to many streams is spread over the cores. Every feed reads and paces the whole input and wakes for
// each of its frames, which costs more than pushing a frame to a few dozen streams more.
void CRecordSession::CState::MakeFeeds(CInputRun& in) {
    CFeedConfig c;
    c.m_paced = in.m_desc.m_paced;
    c.m_live = in.m_spec.m_live;
    c.m_has_audio = in.m_has_audio;
    c.m_warmup_ms = (m_opt.m_pre + 1) * 1000.0;
    c.m_gap_ms = std::min(kStallMs, m_opt.m_timeout * 500.0);
    c.m_reconnect = m_opt.m_reconnect;
    // A file holds at most pre + 1 s and a tenth more than its length; read-backs may lag behind by some
    // minutes when many streams end files at once. Twice that, and at least ten minutes, at 60 frames a second.
    const double span = 2.0 * (m_opt.m_pre + 2.0 + 1.1 * m_opt.m_max_file) + 600.0;
    const double fps = std::max(60.0, static_cast<double>(in.m_desc.m_video.m_framerate) +
                                          (in.m_has_audio ? in.m_desc.m_audio_frames_per_second : 0.0));
    c.m_log_frames = static_cast<std::size_t>(std::ceil(span * fps));
    const std::size_t wanted = (in.m_streams.size() + kStreamsPerFeed - 1) / kStreamsPerFeed;
    const std::size_t groups = c.m_live ? 1
                                        : std::clamp<std::size_t>(std::min<std::size_t>(m_hooks.m_feed_threads, wanted),
                                                                  1, in.m_streams.size());
    std::vector<std::vector<std::int32_t>> ids(groups);
    for (std::size_t k = 0; k < in.m_streams.size(); ++k) {
        CStreamRun& s = m_streams[in.m_streams[k]];
        s.m_feed = k * groups / in.m_streams.size();
        ids[s.m_feed].push_back(s.m_id);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        in.m_feeds.push_back(std::make_unique<CFeed>(c, g == 0 ? std::move(in.m_first) : nullptr, in.m_spec.m_open,
                                                     std::move(ids[g]), m_rec, m_clock));
    }
}

// Without feeding threads: every feed's due frames, then the wall time of the next one.
double CRecordSession::CState::StepInline() {
    double next = m_clock.NowMs() + kPumpSliceMs;
    for (CInputRun& in : m_inputs) {
        for (std::unique_ptr<CFeed>& f : in.m_feeds) {
            for (std::optional<double> at = f->Step(); at; at = f->Step()) {
                if (StopAsked()) return m_clock.NowMs();
                if (*at > m_clock.NowMs()) {
                    next = std::min(next, *at);
                    break;
                }
            }
        }
    }
    return next;
}

// Said at once (unless an event said it already), and again in the summary.
void CRecordSession::CState::InputProblem(CInputRun& in, const std::string& text, bool say) {
    const std::string line = (m_inputs.size() == 1 ? "the input " : "input " + in.m_spec.m_name + " ") + text;
    if (say) m_rep.Error(line);
    in.m_sum.m_problems.push_back(line);
}

void CRecordSession::CState::BeginRecording(CInputRun& in, CStreamRun& s, std::int32_t seconds, std::int32_t epoch) {
    const vexmora::Recording recording =
        m_rec.BeginFile(s.m_id, {s.m_folder, m_opt.m_pre, seconds, m_opt.m_max_file, m_opt.m_stream_type});
    s.m_epoch = epoch;
    if (!recording) {
        const std::string why = ResultWithNumber(recording.result);
        m_rep.Error("the recording on stream " + std::to_string(s.m_id) + " could not begin: " + why);
        InputProblem(in, "could not record on stream " + std::to_string(s.m_id) + ": " + why);
        s.m_done = true;
        return;
    }
    const vexmora::FileId id = recording.fileId;
    const double now = m_clock.NowMs();
    if (!s.m_started) s.m_deadline_ms = now + seconds * 1000.0;
    s.m_started = true;
    s.m_file_id = id;
    s.m_begin_ms = now;
    s.m_seconds = seconds;
    s.m_ended = 0;
    s.m_between_files = false;
    m_stream_of_file[id] = static_cast<std::size_t>(&s - m_streams.data());
    ++in.m_sum.m_recordings;
    if (!m_recording) {
        m_recording = true;
        m_record_start_ms = now;
    }
}

// Ends the recording in progress at once; its files stay and are checked like every other.
void CRecordSession::CState::StopRecording(CStreamRun& s) {
    if (s.m_file_id < 0) return;
    const std::int32_t id = std::exchange(s.m_file_id, -1);
    m_rec.StopFile(id);
}

void CRecordSession::CState::FollowStream(CInputRun& in, CStreamRun& s, const CFeedStatus& st) {
    if (s.m_done) return;
    const double now = m_clock.NowMs();
    if (s.m_file_id >= 0) {
        // A recording is judged by its time, never by a count of files: a file may end early at the size
        // limit and the next one follow. Its time is up once a file ended after it; files end on the
        // recorder's clock, and a slow one ends its last file early: then its time is up and no next file
        // followed the last end at once.
        const double timeMs = s.m_seconds * 1000.0;
        const bool lastEnded = s.m_between_files && s.m_last_end_ms - s.m_begin_ms >= timeMs;
        const bool quiet = s.m_between_files && now - s.m_last_end_ms >= kNextFileWaitMs;
        const bool overdue =
            now - s.m_begin_ms > (s.m_seconds + 2.0 * static_cast<double>(s.m_ended + 1) + 15.0) * 1000.0;
        if (overdue) {
            m_rep.Warning("the recording on stream " + std::to_string(s.m_id) +
                          " did not finish in the expected time; stopping it");
        }
        if (lastEnded || (quiet && now - s.m_begin_ms >= timeMs) || overdue) {
            s.m_done = true;
            if (overdue) StopRecording(s);
            return;
        }
    }
    if (st.m_finished) {
        const bool wasRecording = s.m_file_id >= 0;
        StopRecording(s);
        s.m_done = true;
        if (st.m_ended && !s.m_started) {
            in.m_ended_early = true;
            if (s.m_id == m_streams[in.m_streams.front()].m_id) {
                InputProblem(in, "ended before " + std::to_string(m_opt.m_pre + 1) +
                                     " s were buffered; use a longer input or --loop");
            }
        } else if (st.m_ended && (wasRecording || now < s.m_deadline_ms)) {
            in.m_ended_early = true;
            if (s.m_id == m_streams[in.m_streams.front()].m_id) {
                InputProblem(in, "ended " + Seconds(s.m_deadline_ms - now) + " before its recording's time was up");
            }
        }
        return;
    }
    if (s.m_started && now >= s.m_deadline_ms && s.m_file_id < 0) {
        s.m_done = true;  // its time ran out while the source was away
        return;
    }
    const bool silent = in.m_spec.m_live && now - st.m_last_frame_ms >= std::min(kStallMs, m_opt.m_timeout * 500.0);
    if (s.m_file_id >= 0 && (silent || !st.m_connected || st.m_epoch != s.m_epoch)) {
        // Nothing comes: the files so far are closed now rather than filled up with old frames, and a new
        // recording begins once frames come again and the pre-record time is buffered anew.
        StopRecording(s);
        return;
    }
    if (s.m_file_id < 0 && st.m_buffered && !silent && (!s.m_started || st.m_epoch != s.m_epoch)) {
        std::int32_t seconds = m_opt.m_duration;
        if (s.m_started) seconds = static_cast<std::int32_t>(std::floor((s.m_deadline_ms - now) / 1000.0));
        if (seconds < 1) {
            s.m_done = true;
            return;
        }
        BeginRecording(in, s, seconds, st.m_epoch);
        ShowProgress(true);
    }
}

void CRecordSession::CState::Follow(CInputRun& in) {
    if (!in.m_usable) return;
    const double now = m_clock.NowMs();
    const std::string& name = in.m_spec.m_name;
    for (std::size_t g = 0; g < in.m_feeds.size(); ++g) {
        for (const CFeedNote& n : in.m_feeds[g]->TakeNotes()) {
            const double at = (n.m_wall_ms - m_start_ms) / 1000.0;
            switch (n.m_kind) {
                case CFeedNote::EKind::Jump:
                    if (g != 0) break;  // the copies of a file jump alike: told once
                    ++in.m_sum.m_discontinuities;
                    m_rep.Source("discontinuity", name, at,
                                 "time stamps jumped " + std::string(n.m_value > 0 ? "forward" : "back") + " by " +
                                     Seconds(std::fabs(n.m_value)) + "; recording goes on at live pace");
                    break;
                case CFeedNote::EKind::Lost:
                    ++in.m_sum.m_losses;
                    in.m_lost = true;
                    in.m_lost_now = true;
                    m_rep.Source("source_lost", name, at, n.m_text);
                    InputProblem(in, "was lost at " + Seconds(n.m_wall_ms - m_start_ms) + ": " + n.m_text, false);
                    break;
                case CFeedNote::EKind::Reconnected:
                    ++in.m_sum.m_reconnects;
                    in.m_lost_now = false;
                    m_rep.Source("source_reconnected", name, at, "the source is open again");
                    break;
                case CFeedNote::EKind::ReconnectFailed:
                    m_rep.Source("reconnect_failed", name, at,
                                 "attempt " + std::to_string(static_cast<int>(n.m_value)) + ": " + n.m_text);
                    break;
            }
        }
    }
    std::vector<CFeedStatus> status;
    for (const std::unique_ptr<CFeed>& f : in.m_feeds) status.push_back(f->Status());
    // After the status: a feed that ended because its read saw a stop signal leaves it visible here.
    if (StopAsked()) return;
    if (in.m_spec.m_live && !status.empty()) {
        const CFeedStatus& st = status.front();
        const bool silent = now - st.m_last_frame_ms >= std::min(kStallMs, m_opt.m_timeout * 500.0);
        // A lost source is told as lost, not as stalled as well.
        if (silent && !in.m_stalled && !st.m_finished && st.m_connected && !in.m_lost_now) {
            in.m_stalled = true;
            in.m_stall_from_ms = st.m_last_frame_ms;
            ++in.m_sum.m_stalls;
            m_rep.Source("source_stalled", name, (now - m_start_ms) / 1000.0,
                         "no frames for " + Seconds(now - st.m_last_frame_ms) +
                             "; its files are closed, a new recording begins when frames come again");
            // The recorder begins files by its own clock: one that began after the last frame holds only
            // frames from before, under a name of a later time. Said, since it cannot be helped afterwards.
            for (const CFileSeen& f : m_files) {
                if (f.m_stream < m_streams.size() && &m_inputs[m_streams[f.m_stream].m_input] == &in &&
                    f.m_begin_ms > in.m_stall_from_ms + kBeginNoticeLagMs) {
                    InputProblem(
                        in,
                        "was silent when " + m_rep.Shown(f.m_path) + " began: that file holds only frames from before",
                        false);
                }
            }
        } else if (!silent && in.m_stalled) {
            in.m_stalled = false;
            m_rep.Source("source_resumed", name, (now - m_start_ms) / 1000.0,
                         "frames again after " + Seconds(now - in.m_stall_from_ms));
            InputProblem(
                in,
                "stalled at " + Seconds(in.m_stall_from_ms - m_start_ms) + " for " + Seconds(now - in.m_stall_from_ms),
                false);
        }
    }
    bool allDone = true;
    for (const std::size_t index : in.m_streams) {
        CStreamRun& s = m_streams[index];
        FollowStream(in, s, status[s.m_feed]);
        allDone = allDone && s.m_done;
    }
    // Its recordings are over: a lost source is not reopened any more, a file not read on.
    if (allDone) {
        for (std::unique_ptr<CFeed>& f : in.m_feeds) f->Finish();
    }
}

bool CRecordSession::CState::AllDone() const {
    for (const CStreamRun& s : m_streams) {
        if (!s.m_done && m_inputs[s.m_input].m_usable) return false;
    }
    return true;
}

void CRecordSession::CState::Pump(std::uint32_t timeoutMs) {
    m_rec.PumpEvents(timeoutMs);
    TakeChecks(false);
    ShowProgress(false);
}

void CRecordSession::CState::ShowProgress(bool force) {
    if (!m_recording || !m_rep.ShowsProgress()) return;
    const double now = m_clock.NowMs();
    if (!force && now - m_last_progress_ms < kProgressEveryMs) return;
    m_last_progress_ms = now;
    std::int64_t bytes = 0;
    for (const CFileSeen& f : m_files) bytes += f.m_report ? f.m_report->m_bytes : SizeOf(f.m_path);
    std::int64_t frames = 0;
    for (const CInputRun& in : m_inputs) {
        for (const std::unique_ptr<CFeed>& f : in.m_feeds) {
            const CFeedStatus st = f->Status();
            frames += st.m_video_pushed + st.m_audio_pushed;
        }
    }
    m_rep.Progress(Since(m_record_start_ms), m_opt.m_duration, static_cast<std::int32_t>(m_files.size()), bytes,
                   frames);
}

// What the recorder writes in front of each file's first frame.
std::vector<std::uint8_t> CRecordSession::CState::FirstPrefix(const CInputRun& in) const {
    return SentConfig(in.m_desc.m_video.m_vol);
}

// Reads a file back and compares its frames with those pushed: on the checking threads, never on the one
// that feeds. Each file must hold an unbroken run of what was pushed, from its first key frame on.
static CFileReport ReadBackAndCompare(const CSessionHooks& hooks, const std::string& path,
                                      const std::vector<std::uint8_t>& prefix, const CFrameLog* video,
                                      const CFrameLog* audio) {
    CFileReport r = hooks.m_probe(path, prefix);
    if (r.m_readable && video && audio) {
        const CContinuity v = CheckContinuity(video->Snapshot(), r.m_video_hashes);
        const CContinuity a = CheckContinuity(audio->Snapshot(), r.m_audio_hashes);
        r.m_video_matched = v.m_matched;
        r.m_missing_video_frames = v.m_matched ? v.m_missing : 0;
        r.m_audio_matched = a.m_matched;
        r.m_missing_audio_frames = a.m_matched ? a.m_missing : 0;
    }
    r.m_video_hashes = {};
    r.m_audio_hashes = {};
    return r;
}

void CRecordSession::CState::Check(CFileSeen& f) {
    if (f.m_queued) return;
    f.m_queued = true;
    const CFrameLog* video = nullptr;
    const CFrameLog* audio = nullptr;
    std::vector<std::uint8_t> prefix;
    if (f.m_stream < m_streams.size()) {
        const CStreamRun& s = m_streams[f.m_stream];
        const CInputRun& in = m_inputs[s.m_input];
        if (s.m_feed < in.m_feeds.size()) {
            video = &in.m_feeds[s.m_feed]->VideoLog();
            audio = &in.m_feeds[s.m_feed]->AudioLog();
        }
        prefix = FirstPrefix(in);
    }
    m_checks->Add(f.m_path, [this, prefix, video, audio](const std::string& path) {
        return ReadBackAndCompare(m_hooks, path, prefix, video, audio);
    });
}

// What a file's read-back says; with --discard a file that passed is deleted, one that did not is kept
// for a look at it.
void CRecordSession::CState::Judge(CFileReport r) {
    CFileSeen& f = Seen(r.m_path);
    std::error_code ec;
    if (!r.m_readable && fs::exists(f.m_path + ".tmp", ec)) {
        f.m_problems.push_back(m_rep.Shown(f.m_path) + " was left under its temporary name");
    } else if (!r.m_readable) {
        f.m_problems.push_back(m_rep.Shown(f.m_path) + " is not readable: " + r.m_problem);
    }
    for (const auto& [kind, matched, missing] :
         {std::tuple<const char*, bool, std::int64_t>{"video", r.m_video_matched, r.m_missing_video_frames},
          {"audio", r.m_audio_matched, r.m_missing_audio_frames}}) {
        if (!r.m_readable) break;
        if (!matched) {
            f.m_problems.push_back(std::string("the ") + kind + " frames of " + m_rep.Shown(f.m_path) +
                                   " are not those that were pushed");
        } else if (missing > 0) {
            f.m_problems.push_back(std::to_string(missing) + " " + kind + " frames are missing inside " +
                                   m_rep.Shown(f.m_path));
        }
    }
    f.m_report = std::move(r);
    if (!m_opt.m_discard || !f.m_problems.empty()) return;
    f.m_report->m_deleted = fs::remove(f.m_path, ec);
    if (ec) f.m_problems.push_back("cannot delete " + m_rep.Shown(f.m_path) + ": " + ec.message());
}

// The read-backs finished so far (wait: all that were asked for).
void CRecordSession::CState::TakeChecks(bool wait) {
    if (!m_checks) return;
    for (CFileReport& r : wait ? m_checks->WaitAll() : m_checks->TakeDone()) Judge(std::move(r));
}

int CRecordSession::CState::Finish(bool failed) {
    StopAsked();  // a signal a feed saw first, in its read, is still the reason the run ends
    m_stop = true;
    if (m_pool) m_pool->Stop();
    m_stopping = true;
    m_rec.Stop();
    m_rec.PumpEvents(0);                    // files the record threads began and ended before they were stopped
    for (CFileSeen& f : m_files) Check(f);  // files that never ended are read back as they are
    TakeChecks(true);

    CRunSummary sum;
    sum.m_seconds = Since(m_start_ms);
    sum.m_check_cpu_s = m_checks ? m_checks->CpuSeconds() : 0.0;
    sum.m_check_cpu_s_by_last_end = m_check_cpu_by_last_end;
    if (m_signal != 0) sum.m_stopped_by = m_hooks.m_signal_name ? m_hooks.m_signal_name(m_signal) : "a signal";
    bool inputProblems = false;
    std::map<vexmora::Result, std::int64_t> refused;
    for (CInputRun& in : m_inputs) {
        CInputSummary& is = in.m_sum;
        is.m_name = in.m_spec.m_name;
        is.m_url = in.m_spec.m_url;
        for (const std::unique_ptr<CFeed>& f : in.m_feeds) {
            const CFeedStatus st = f->Status();
            if (f.get() == in.m_feeds.front().get()) {
                is.m_video_frames_pushed = st.m_video_pushed;
                is.m_audio_frames_pushed = st.m_audio_pushed;
            }
            for (const auto& [code, n] : st.m_refused) refused[code] += n;
        }
        sum.m_video_frames_pushed += is.m_video_frames_pushed;
        sum.m_audio_frames_pushed += is.m_audio_frames_pushed;
        if (!in.m_usable) {
            is.m_state = "failed";
        } else if (in.m_lost) {
            is.m_state = "lost";
        } else if (in.m_ended_early) {
            is.m_state = "ended early";
        } else {
            is.m_state = "complete";
        }
        // A run stopped by a signal cut every input short by request: that is no problem of the inputs.
        if (m_signal == 0 || !in.m_usable) {
            sum.m_problems.insert(sum.m_problems.end(), is.m_problems.begin(), is.m_problems.end());
            inputProblems = inputProblems || !is.m_problems.empty();
        }
        sum.m_inputs.push_back(is);
    }
    for (CFileSeen& f : m_files) {
        sum.m_problems.insert(sum.m_problems.end(), f.m_problems.begin(), f.m_problems.end());
        if (f.m_begun && !f.m_ended) sum.m_problems.push_back("no ProcessEnd came for " + m_rep.Shown(f.m_path));
        sum.m_files.push_back(std::move(*f.m_report));
    }
    for (const auto& [code, count] : refused) {
        sum.m_problems.push_back(std::to_string(count) + " frames were refused by the recorder (result " +
                                 std::to_string(ResultNumber(code)) + ")");
    }
    for (const auto& [folder, before] : m_tmp_before) {
        for (const std::string& tmp : TemporaryFiles(folder)) {
            if (!before.count(tmp) && !m_file_index.count(tmp.substr(0, tmp.size() - 4))) {
                sum.m_problems.push_back(m_rep.Shown(tmp) + " is an unfinished file");
            }
        }
    }
    if (m_recording && m_files.empty()) sum.m_problems.push_back("no file was recorded");
    sum.m_problems.insert(sum.m_problems.end(), m_problems.begin(), m_problems.end());

    if (failed) {
        sum.m_exit_code = kExitFailed;
    } else if (m_signal != 0) {
        sum.m_exit_code = 128 + m_signal;
    } else if (inputProblems) {
        sum.m_exit_code = kExitInputProblems;
    } else if (!sum.m_problems.empty()) {
        sum.m_exit_code = kExitProblems;
    }
    if (m_recording || !m_files.empty()) m_rep.Summary(sum);
    return sum.m_exit_code;
}

CRecordSession::CRecordSession(const CToolOptions& options, std::vector<CSessionInput> inputs, IRecorderApi& recorder,
                               CReporter& reporter, IClock& clock, CSessionHooks hooks)
    : m_s(std::make_unique<CState>(options, recorder, reporter, clock, std::move(hooks))) {
    for (CSessionInput& in : inputs) {
        m_s->m_inputs.emplace_back();
        m_s->m_inputs.back().m_spec = std::move(in);
    }
    // A few reads at a time: files of many streams end together, and the recording needs the rest.
    const unsigned workers = std::clamp((UsableCores() + 1) / 2, 1u, 4u);
    m_s->m_checks = std::make_unique<CProbeQueue>(
        [this](const std::string& path) { return ReadBackAndCompare(m_s->m_hooks, path, {}, nullptr, nullptr); },
        workers);
    m_s->m_rec.SetEvents({[this](vexmora::FileId id, const std::string& path) { OnProcessBegin(id, path); },
                          [this](vexmora::FileId id, const std::string& path) { OnProcessEnd(id, path); }});
}

CRecordSession::~CRecordSession() {
    m_s->m_rec.SetEvents({});
    m_s->m_pool.reset();    // before the feeds the threads step
    m_s->m_checks.reset();  // before the logs the reads compare with
}

void CRecordSession::OnProcessBegin(std::int32_t fileId, const std::string& path) {
    CState& s = *m_s;
    const auto it = s.m_stream_of_file.find(fileId);
    const bool known = it != s.m_stream_of_file.end();
    CFileSeen& f = s.Seen(path);
    f.m_file_id = fileId;
    f.m_begun = true;
    f.m_begin_ms = s.m_clock.NowMs();
    std::int32_t stream = 0;
    std::string input;
    if (known) {
        CStreamRun& run = s.m_streams[it->second];
        run.m_between_files = false;
        f.m_stream = it->second;
        stream = run.m_id;
        if (s.m_inputs.size() > 1) input = s.m_inputs[run.m_input].m_spec.m_name;
    }
    s.m_rep.Event("ProcessBegin", stream, fileId, path, s.Since(s.m_start_ms), false, input);
}

void CRecordSession::OnProcessEnd(std::int32_t fileId, const std::string& path) {
    CState& s = *m_s;
    const auto it = s.m_stream_of_file.find(fileId);
    const bool known = it != s.m_stream_of_file.end();
    CFileSeen& f = s.Seen(path);
    const bool repeat = f.m_ended;
    f.m_file_id = fileId;
    f.m_ended = true;
    std::int32_t stream = 0;
    std::string input;
    if (known) {
        CStreamRun& run = s.m_streams[it->second];
        if (f.m_stream == SIZE_MAX) f.m_stream = it->second;
        stream = run.m_id;
        if (s.m_inputs.size() > 1) input = s.m_inputs[run.m_input].m_spec.m_name;
        if (!s.m_stopping && !repeat && run.m_file_id == fileId) {
            ++run.m_ended;
            run.m_between_files = true;
            run.m_last_end_ms = s.m_clock.NowMs();
        }
    }
    if (s.m_checks) s.m_check_cpu_by_last_end = s.m_checks->CpuSeconds();
    s.m_rep.Event("ProcessEnd", stream, fileId, path, s.Since(s.m_start_ms), repeat, input);
    // The stop fires the end of a finished file once more: its read-back was asked for already.
    s.Check(f);
}

int CRecordSession::Run() {
    CState& s = *m_s;
    s.m_start_ms = s.m_clock.NowMs();
    if (!s.Prepare()) return s.Finish(true);
    s.OpenInputs();
    std::size_t usable = 0;
    for (CInputRun& in : s.m_inputs) {
        if (!in.m_first) {
            if (s.StopAsked()) break;
            s.m_rep.Error(in.m_open_error);
            in.m_sum.m_problems.push_back(in.m_open_error);
            continue;
        }
        in.m_desc = in.m_first->Description();
        for (const std::string& w : in.m_desc.m_warnings) s.m_rep.Warning(w);
        s.m_rep.Info(Describe(in.m_desc, in.m_spec.m_url));
        if (!s.RegisterStreams(in)) {
            in.m_sum.m_problems.push_back("input " + in.m_spec.m_name + " could not be registered");
            continue;
        }
        in.m_usable = true;
        ++usable;
        s.MakeFeeds(in);
    }
    if (s.StopAsked()) return s.Finish(false);
    if (usable == 0) return s.Finish(true);

    s.m_rep.Info("buffering " + std::to_string(s.m_opt.m_pre + 1) + " s before the recording begins");
    if (s.m_hooks.m_feed_threads > 0) {
        std::vector<CFeed*> feeds;
        std::vector<bool> live;
        for (CInputRun& in : s.m_inputs) {
            for (std::unique_ptr<CFeed>& f : in.m_feeds) {
                feeds.push_back(f.get());
                live.push_back(in.m_spec.m_live);
            }
        }
        s.m_pool = std::make_unique<CFeedPool>(feeds, live, s.m_hooks.m_feed_threads, s.m_clock);
    }
    while (!s.StopAsked()) {
        double wait = kPumpSliceMs;
        if (!s.m_pool) wait = std::max(0.0, s.StepInline() - s.m_clock.NowMs());
        if (s.StopAsked()) break;
        s.Pump(static_cast<std::uint32_t>(std::ceil(std::min(wait, kPumpSliceMs))));
        if (s.StopAsked()) break;  // an input cut short by the stop has not ended early
        for (CInputRun& in : s.m_inputs) s.Follow(in);
        if (s.AllDone()) break;
    }
    // Every input that failed before it recorded anything, and nothing recorded at all: the run failed.
    return s.Finish(!s.m_recording && s.m_signal == 0);
}

}  // namespace vx::tool
