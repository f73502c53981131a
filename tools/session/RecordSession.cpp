#include "tools/session/RecordSession.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/input/MediaRecords.h"
#include "tools/input/SourceUrl.h"
#include "tools/report/ResultText.h"
#include "tools/session/SessionState.h"
#include "tools/session/StorageFolder.h"
#include "vexmora/Plan.h"

namespace fs = std::filesystem;

namespace vx::tool {

namespace {

constexpr std::size_t kStreamsPerFeed = 64;  // streams of a file input one feed pushes to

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

bool CRecordSession::CState::Prepare() {
    std::int32_t id = 0;
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
        for (std::int32_t k = 1; k <= m_opt.m_streams; ++k) {
            CStreamRun s;
            s.m_id = ++id;
            s.m_input = i;
            s.m_folder = StreamFolder(m_inputs[i].m_spec.m_folder, m_opt.m_streams, k);
            const std::string problem = PrepareStorageFolder(m_opt.m_out, s.m_folder);
            if (!problem.empty()) {
                m_rep.Error(problem);
                return false;
            }
            const vexmora::Result storage = m_rec.CheckStorage(s.m_folder);
            if (storage != vexmora::Result::Ok) {
                m_rep.Error("storage folder " + s.m_folder + " refused: " + vexmora::Text(storage));
                return false;
            }
            m_files.NoteFolder(s.m_folder);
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
        if (in.m_spec.m_live) return;  // its feed opens it, and reads as soon as it is open
        in.m_first = in.m_spec.m_open ? in.m_spec.m_open([this] { return m_stop.load(); }, &in.m_open_error) : nullptr;
        if (!in.m_first && in.m_open_error.empty()) in.m_open_error = "cannot open input " + MaskedUrl(in.m_spec.m_url);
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

// begin: the streams are new (else they take new media).
bool CRecordSession::CState::RegisterStreams(CInputRun& in, bool begin) {
    const CVideoInfo& v = in.m_desc.m_video;
    const vexmora::VideoParams video = VideoParamsOf(v);
    in.m_has_audio = in.m_desc.m_audio.has_value();
    const std::int32_t sizing =
        SizingPreRecordTime(m_opt.m_pre, v.m_framerate, in.m_has_audio ? in.m_desc.m_audio_frames_per_second : 0.0);
    const std::string who = m_inputs.size() > 1 ? "input " + in.m_spec.m_name + ": " : "";
    for (const std::size_t index : in.m_streams) {
        const std::int32_t id = m_streams[index].m_id;
        // The time sizes the ring buffers, which the parameters create.
        vexmora::Result rc = begin ? m_rec.BeginStream(id, sizing) : vexmora::Result::Ok;
        if (rc != vexmora::Result::Ok) {
            m_rep.Error(who + "stream " + std::to_string(id) + " could not be registered (result " +
                        std::to_string(vexmora::Code(rc)) + ")");
            return false;
        }
        rc = m_rec.SetVideoParam(id, video);
        if (rc == vexmora::Result::BadWidth || rc == vexmora::Result::BadHeight) {
            m_rep.Error(who + "the picture is " + std::to_string(v.m_width) + "x" + std::to_string(v.m_height) +
                        ", smaller than the recorder takes (at least 40x30)");
            return false;
        }
        if (rc != vexmora::Result::Ok) {
            m_rep.Error(who + "the video parameters were refused (result " + std::to_string(vexmora::Code(rc)) + ")");
            return false;
        }
        if (in.m_has_audio) {
            rc = m_rec.SetAudioParam(id, AudioParamsOf(*in.m_desc.m_audio));
            if (rc != vexmora::Result::Ok) {
                m_rep.Warning(who + "the audio parameters were refused (result " + std::to_string(vexmora::Code(rc)) +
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
    c.m_paced = in.m_first ? in.m_desc.m_paced : in.m_spec.m_paced;
    c.m_live = in.m_spec.m_live;
    c.m_has_audio = in.m_has_audio;
    c.m_warmup_ms = (m_opt.m_pre + 1) * 1000.0;
    c.m_gap_ms = std::min(kStallMs, m_opt.m_timeout * 500.0);
    c.m_reconnect = m_opt.m_reconnect;
    c.m_open_by_ms = m_start_ms + m_opt.m_duration * 1000.0;  // a live source not open by then is given up
    c.m_follow_media = true;
    // A file holds at most pre + 1 s and a tenth more than its length; read-backs may lag behind by some
    // minutes when many streams end files at once. Twice that, and at least ten minutes, at 60 frames a second.
    const double span = 2.0 * (m_opt.m_pre + 2.0 + 1.1 * m_opt.m_max_file) + 600.0;
    // A source its feed opens is not known yet: room for a camera at 30 frames a second with 48 kHz AAC.
    const double fps = in.m_first ? std::max(60.0, static_cast<double>(in.m_desc.m_video.m_framerate) +
                                                       (in.m_has_audio ? in.m_desc.m_audio_frames_per_second : 0.0))
                                  : 80.0;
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
    if (in.m_first) in.m_media = 1;  // its first feed starts on the media the recorder has already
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

bool CRecordSession::CState::AllDone() const {
    for (const CStreamRun& s : m_streams) {
        if (!s.m_done && !m_inputs[s.m_input].m_failed) return false;
    }
    return true;
}

void CRecordSession::CState::Pump(std::uint32_t timeoutMs) {
    m_rec.PumpEvents(timeoutMs);
    m_files.TakeChecks(false);
    ShowProgress(false);
}

void CRecordSession::CState::ShowProgress(bool force) {
    if (!m_recording || !m_rep.ShowsProgress()) return;
    const double now = m_clock.NowMs();
    if (!force && now - m_last_progress_ms < kProgressEveryMs) return;
    m_last_progress_ms = now;
    std::int64_t frames = 0;
    for (const CInputRun& in : m_inputs) {
        for (const std::unique_ptr<CFeed>& f : in.m_feeds) {
            const CFeedStatus st = f->Status();
            frames += st.m_video_pushed + st.m_audio_pushed;
        }
    }
    m_rep.Progress(Since(m_record_start_ms), m_opt.m_duration, static_cast<std::int32_t>(m_files.Files().size()),
                   m_files.Bytes(), frames);
}

// Read back with what the recorder writes in front of each file's first frame, and compared with the frames
// of the feed the file's stream was pushed by.
void CRecordSession::CState::Check(CFileSeen& f) {
    if (f.m_queued) return;
    CPushedFrames pushed;
    if (f.m_stream < m_streams.size()) {
        const CStreamRun& s = m_streams[f.m_stream];
        const CInputRun& in = m_inputs[s.m_input];
        if (s.m_feed < in.m_feeds.size()) {
            pushed.m_video = &in.m_feeds[s.m_feed]->VideoLog();
            pushed.m_audio = &in.m_feeds[s.m_feed]->AudioLog();
        }
        pushed.m_prefix = SentConfig(in.m_desc.m_video.m_vol);
    }
    m_files.Check(f, std::move(pushed));
}

// Each input's figures and state into the summary; true when an input had a problem that counts.
bool CRecordSession::CState::SummarizeInputs(CRunSummary& sum) {
    bool inputProblems = false;
    std::map<vexmora::Result, std::int64_t> refused;
    for (CInputRun& in : m_inputs) {
        CInputSummary& is = in.m_sum;
        is.m_name = in.m_spec.m_name;
        is.m_url = MaskedUrl(in.m_spec.m_url);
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
        is.m_packets_lost = in.m_feeds.empty() ? 0 : in.m_feeds.front()->Status().m_packets_lost;
        if (is.m_packets_lost > 0) {
            InputProblem(in, "lost " + std::to_string(is.m_packets_lost) + " RTP packets on the network", false);
        }
        is.m_state = InputState(in);
        // A run stopped by a signal cut every input short by request: that is no problem of the inputs.
        if (m_signal == 0 || !in.m_usable) {
            sum.m_problems.insert(sum.m_problems.end(), is.m_problems.begin(), is.m_problems.end());
            inputProblems = inputProblems || !is.m_problems.empty();
        }
        sum.m_inputs.push_back(is);
    }
    m_files.AddFiles(sum);
    for (const auto& [code, count] : refused) {
        sum.m_problems.push_back(std::to_string(count) + " frames were refused by the recorder (result " +
                                 std::to_string(vexmora::Code(code)) + ")");
    }
    return inputProblems;
}

int CRecordSession::CState::Finish(bool failed) {
    StopAsked();  // a signal a feed saw first, in its read, is still the reason the run ends
    m_stop = true;
    if (m_pool) m_pool->Stop();
    m_stopping = true;
    for (CStreamRun& s : m_streams) NoteGap(s, m_clock.NowMs());
    m_rec.Stop();
    m_rec.PumpEvents(0);                            // files the record threads began and ended before they were stopped
    for (CFileSeen& f : m_files.Files()) Check(f);  // files that never ended are read back as they are
    m_files.TakeChecks(true);

    CRunSummary sum;
    sum.m_seconds = Since(m_start_ms);
    if (m_signal != 0) sum.m_stopped_by = m_hooks.m_signal_name ? m_hooks.m_signal_name(m_signal) : "a signal";
    const bool inputProblems = SummarizeInputs(sum);
    m_files.AddUnfinished(sum.m_problems);
    if (m_recording && m_files.Empty()) sum.m_problems.push_back("no file was recorded");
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
    if (m_recording || !m_files.Empty()) m_rep.Summary(sum);
    return sum.m_exit_code;
}

// Opens every input, registers its streams and makes its feeds; returns how many are usable.
std::size_t CRecordSession::CState::StartInputs() {
    OpenInputs();
    std::size_t usable = 0;
    for (CInputRun& in : m_inputs) {
        if (in.m_spec.m_live) {
            // Opened by its feed, tried again while it does not answer; only a URL that cannot be valid
            // fails at once.
            const std::string problem = UrlProblem(in.m_spec.m_url);
            if (!problem.empty()) {
                m_rep.Error(problem);
                in.m_sum.m_problems.push_back(problem);
                in.m_failed = true;
                continue;
            }
            ++usable;
            MakeFeeds(in);
            continue;
        }
        if (!in.m_first) {
            if (StopAsked()) break;
            m_rep.Error(in.m_open_error);
            in.m_sum.m_problems.push_back(in.m_open_error);
            in.m_failed = true;
            continue;
        }
        in.m_desc = in.m_first->Description();
        for (const std::string& w : in.m_desc.m_warnings) m_rep.Warning(w);
        m_rep.Info(Describe(in.m_desc, MaskedUrl(in.m_spec.m_url)));
        if (!RegisterStreams(in, true)) {
            in.m_sum.m_problems.push_back("input " + in.m_spec.m_name + " could not be registered");
            in.m_failed = true;
            continue;
        }
        in.m_usable = true;
        ++usable;
        MakeFeeds(in);
    }
    return usable;
}

void CRecordSession::CState::StartPool() {
    if (m_hooks.m_feed_threads == 0) return;
    std::vector<CFeed*> feeds;
    std::vector<bool> live;
    for (CInputRun& in : m_inputs) {
        for (std::unique_ptr<CFeed>& f : in.m_feeds) {
            feeds.push_back(f.get());
            live.push_back(in.m_spec.m_live);
        }
    }
    m_pool = std::make_unique<CFeedPool>(feeds, live, m_hooks.m_feed_threads, m_clock);
}

CRecordSession::CRecordSession(const CToolOptions& options, std::vector<CSessionInput> inputs, IRecorderApi& recorder,
                               CReporter& reporter, IClock& clock, CSessionHooks hooks)
    : m_s(std::make_unique<CState>(options, recorder, reporter, clock, std::move(hooks))) {
    for (CSessionInput& in : inputs) {
        m_s->m_inputs.emplace_back();
        m_s->m_inputs.back().m_spec = std::move(in);
    }
    m_s->m_rec.SetEvents({[this](vexmora::FileId id, const std::string& path) { OnProcessBegin(id, path); },
                          [this](vexmora::FileId id, const std::string& path) { OnProcessEnd(id, path); }});
}

CRecordSession::~CRecordSession() {
    m_s->m_rec.SetEvents({});
    m_s->m_pool.reset();       // before the feeds the threads step
    m_s->m_files.EndChecks();  // before the logs the reads compare with
}

void CRecordSession::OnProcessBegin(std::int32_t fileId, const std::string& path) {
    CState& s = *m_s;
    const auto it = s.m_stream_of_file.find(fileId);
    const bool known = it != s.m_stream_of_file.end();
    CFileSeen& f = s.m_files.Seen(path);
    f.m_file_id = fileId;
    f.m_begun = true;
    f.m_begin_ms = s.m_clock.NowMs();
    std::int32_t stream = 0;
    std::string input;
    if (known) {
        CStreamRun& run = s.m_streams[it->second];
        run.m_between_files = false;
        if (run.m_file_id == fileId) s.FileBegan(run, path, f.m_begin_ms);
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
    CFileSeen& f = s.m_files.Seen(path);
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
            // With time left the next file is due now.
            if (run.m_last_end_ms - run.m_begin_ms < run.m_seconds * 1000.0) run.m_file_due_ms = run.m_last_end_ms;
        }
    }
    s.m_files.NoteFileEnd();
    s.m_rep.Event("ProcessEnd", stream, fileId, path, s.Since(s.m_start_ms), repeat, input);
    // The stop fires the end of a finished file once more: its read-back was asked for already.
    s.Check(f);
}

int CRecordSession::Run() {
    CState& s = *m_s;
    s.m_start_ms = s.m_clock.NowMs();
    if (!s.Prepare()) return s.Finish(true);
    const std::size_t usable = s.StartInputs();
    if (s.StopAsked()) return s.Finish(false);
    if (usable == 0) return s.Finish(true);

    s.m_rep.Info("buffering " + std::to_string(s.m_opt.m_pre + 1) + " s before the recording begins");
    s.StartPool();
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
    // Nothing recorded fails the run, unless an input opened and then sent nothing usable: that input's problem.
    return s.Finish(!s.m_recording && s.m_signal == 0 && !s.m_input_gave_nothing);
}

}  // namespace vx::tool
