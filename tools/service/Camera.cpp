/*
 * Runs one camera, from opening its input to the files recorded from it. A thread opens the
 * source; Follow, called again and again, takes it over, registers the stream with the recorder
 * and starts a feed, then turns the feed's notes and status into events, a state and the start or
 * end of recordings. Trigger begins or extends event recordings, while OnBegin and OnEnd take the
 * recorder's word on files. The opener hands over its result under m_open_lock; the other state
 * has no lock here, so callers must keep their calls from overlapping.
 */
#include "tools/service/Camera.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tools/input/RtspInput.h"
#include "tools/service/Credentials.h"
#include "tools/service/Layout.h"
#include "tools/session/RecordSession.h"

namespace vx::service {

namespace {

using nlohmann::json;

constexpr double kGapMs = 2000.0;              // a live source silent this long has stalled
constexpr std::int32_t kEndless = 0x7FFFFFFF;  // a continuous recording's length: it never runs out
constexpr double kLongestBackoffMs = 30000.0;  // between attempts to open a camera that fails
constexpr double kBeginRetryMs = 5000.0;       // after a recording that could not begin
constexpr std::time_t kEndSlackSeconds = 3;    // an event recording ends by itself about this late
constexpr double kRetireWaitMs = 5000.0;       // the day before's recording ends at the latest this late

// Used for the first opening and for the feed's reconnects alike, so both get the same settings.
std::unique_ptr<vx::tool::IFrameSource> OpenInput(const CCameraConfig& c, std::function<bool()> interrupted,
                                                  std::string* error) {
    vx::tool::CInputOptions o;
    o.m_loop = c.m_loop;
    o.m_timeout_s = 10.0;
    o.m_rtsp_client = c.m_rtsp_client;
    o.m_interrupted = std::move(interrupted);
    return vx::tool::OpenInput(c.m_url, o, error);
}

}  // namespace

// The opener thread captures this, so it is started in the body, once the members exist.
CCamera::CCamera(CCameraConfig config, vexmora::StreamId stream, CCameraEnv& env)
    : m_config(std::move(config)), m_stream(stream), m_env(env) {
    StartOpening();
}

CCamera::~CCamera() { Stop(); }

// Messages from the input may quote the camera's URL, so they pass through here before they reach
// an event, the log or m_problem.
std::string CCamera::Masked(const std::string& text) const { return MaskedText(text, m_config.m_url); }

// The slash is part of the prefix so that a root "/rec" does not claim "/rec2/a". A path outside
// the root is returned whole.
std::string CCamera::Relative(const std::string& path) const {
    const std::string prefix = m_env.m_root + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// The camera's events all leave through here, which keeps the counts in step with what was
// reported. An event without a type is sent but counts as nothing.
void CCamera::Event(json event) {
    // The type as JSON text (quoted): what the figures count.
    const std::string type = event.contains("type") ? event.at("type").dump() : std::string();
    m_counted.m_stalls += type == "\"source_stalled\"" ? 1 : 0;
    m_counted.m_losses += type == "\"source_lost\"" ? 1 : 0;
    m_counted.m_reconnects += type == "\"source_reconnected\"" ? 1 : 0;
    event["camera"] = m_config.m_name;
    event["time"] = IsoTime(m_env.m_wall());
    m_env.m_event(event.dump());
}

void CCamera::StartOpening() {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
    // joined first.
    if (m_opener.joinable()) m_opener.join();
    {
        const std::lock_guard<std::mutex> hold(m_open_lock);
        m_opened = false;
        m_source.reset();
        m_open_error.clear();
    }
    m_opener = std::thread([this] {
        std::string error;
        // Opening can take long and runs outside the lock, so that TakeOpened can look at m_opened
        // meanwhile without waiting.
        std::unique_ptr<vx::tool::IFrameSource> source = OpenInput(
            m_config, [this] { return m_stop.load(); }, &error);
        // A failure must carry some reason, since TakeOpened passes this text on as the problem.
        if (!source && error.empty()) error = "cannot open input";
        const std::lock_guard<std::mutex> hold(m_open_lock);
        m_source = std::move(source);
        m_open_error = error;
        m_opened = true;
    });
}

// Does nothing until the opener has finished. A source that opens but is refused by the recorder
// is treated like one that did not open, and is tried again later.
void CCamera::TakeOpened() {
    std::unique_ptr<vx::tool::IFrameSource> source;
    std::string error;
    {
        const std::lock_guard<std::mutex> hold(m_open_lock);
        if (!m_opened) return;
        m_opened = false;
        source = std::move(m_source);
        error = m_open_error;
    }
    // Setting m_opened was the thread's last act, so this join is short. It also leaves m_opener
    // not joinable, which sends Follow to the retry time instead of back here.
    m_opener.join();
    if (source && Register(source->Description())) {
        m_backoff_ms = 1000.0;
        StartFeed(std::move(source));
        return;
    }
    // With a source in hand it was Register that failed, and it has left its reason in m_problem.
    const std::string why = source ? m_problem : Masked(error);
    // The first failure is a loss and is logged; further ones while the state is Lost are failed
    // reconnects, sent as events only.
    const bool first = m_state != EState::Lost;
    m_state = EState::Lost;
    m_problem = why;
    Event({{"type", first ? "source_lost" : "reconnect_failed"}, {"reason", why}});
    if (first) m_env.m_log("camera " + m_config.m_name + ": " + why);
    // The wait is used first and doubled afterwards: from 1000 ms the attempts are 1, 2, 4, 8, 16
    // and then 30 seconds apart.
    m_retry_at_ms = m_env.m_clock.NowMs() + m_backoff_ms;
    m_backoff_ms = std::min(kLongestBackoffMs, m_backoff_ms * 2.0);
}

// The stream must begin before its parameters are set. A refusal of the video undoes the stream
// and fails; m_registered is set only on success, and DropFeed relies on it to know whether there
// is a stream to stop.
bool CCamera::Register(const vx::tool::CInputDescription& desc) {
    m_desc = desc;
    const double audioFps = desc.m_audio ? desc.m_audio_frames_per_second : 0.0;
    const std::int32_t sizing =
        vx::tool::SizingPreRecordTime(m_config.m_pre_seconds, desc.m_video.m_framerate, audioFps);
    vexmora::Result rc = m_env.m_recorder.BeginStream(m_stream, sizing);
    if (rc == vexmora::Result::Ok) rc = m_env.m_recorder.SetVideoParam(m_stream, vx::tool::VideoParamsOf(desc.m_video));
    if (rc != vexmora::Result::Ok) {
        m_problem = std::string("the recorder refused the stream: ") + vexmora::Text(rc);
        m_env.m_recorder.StopStream(m_stream);
        return false;
    }
    if (desc.m_audio &&
        m_env.m_recorder.SetAudioParam(m_stream, vx::tool::AudioParamsOf(*desc.m_audio)) != vexmora::Result::Ok) {
        // Clearing it here also makes StartFeed set up the feed without audio.
        m_desc.m_audio.reset();  // recorded without its audio rather than not at all
        m_env.m_log("camera " + m_config.m_name + ": its audio was refused; recording video only");
    }
    m_registered = true;
    return true;
}

void CCamera::StartFeed(std::unique_ptr<vx::tool::IFrameSource> source) {
    vx::tool::CFeedConfig c;
    c.m_paced = m_desc.m_paced;
    c.m_live = !m_desc.m_paced;
    c.m_has_audio = m_desc.m_audio.has_value();
    // One second more than the pre-record time: 10 seconds give 11000 ms.
    c.m_warmup_ms = (m_config.m_pre_seconds + 1) * 1000.0;
    c.m_gap_ms = kGapMs;
    c.m_reconnect = -1;
    c.m_log_frames = 1;  // the service reads no file back: keep next to nothing
    // The opener is kept by the feed and gets a copy of the settings and a pointer to m_stop, so
    // either Stop or the feed's own interruption breaks off a reconnect.
    vx::tool::SourceOpener open = [config = m_config, stop = &m_stop](std::function<bool()> interrupted,
                                                                      std::string* error) {
        return OpenInput(
            config, [stop, interrupted] { return stop->load() || interrupted(); }, error);
    };
    m_feed = std::make_unique<vx::tool::CFeed>(c, std::move(source), std::move(open),
                                               std::vector<std::int32_t>{m_stream}, m_env.m_recorder, m_env.m_clock);
    // The pool holds a bare pointer to the feed, so it has to be stopped and destroyed before the
    // feed is.
    m_pool = std::make_unique<vx::tool::CFeedPool>(std::vector<vx::tool::CFeed*>{m_feed.get()},
                                                   std::vector<bool>{c.m_live}, 1, m_env.m_clock);
    m_state = EState::Buffering;
    // A feed begins in epoch 0: a trigger before the first look at its status records from this very epoch.
    m_epoch = 0;
    m_epoch_start_ms = m_env.m_clock.NowMs();
    m_stalled = false;
    // A new feed counts from zero, so the marks the rates are measured from start at zero as well.
    m_rate_at_ms = m_env.m_clock.NowMs();
    m_rate_frames = 0;
    m_rate_bytes = 0;
    m_frame_rate = 0.0;
    m_bit_rate = 0;
}

// The order matters: recordings end while their stream still exists, the pool stops before the
// feed it runs is read for the last time and destroyed, and the stream goes last. An empty reason
// means a wanted stop, with no event, no change of state and no retry time.
void CCamera::DropFeed(const std::string& why) {
    StopRun(m_retiring);
    StopRun(m_continuous);
    StopRun(m_event_run);
    if (m_pool) m_pool->Stop();
    m_pool.reset();
    // Kept now because Metrics adds a feed's figures only while there is a feed.
    if (m_feed) AddFeedFigures(m_feed->Status(), m_counted);
    m_feed.reset();
    if (m_registered) m_env.m_recorder.StopStream(m_stream);
    m_registered = false;
    if (why.empty()) return;
    m_state = EState::Lost;
    m_problem = why;
    Event({{"type", "source_lost"}, {"reason", why}});
    m_env.m_log("camera " + m_config.m_name + ": " + why);
    m_retry_at_ms = m_env.m_clock.NowMs() + m_backoff_ms;
}

// One turn of the camera's work. Without a feed it either looks after the opener or, once the
// retry time has come, starts a new one.
void CCamera::Follow() {
    if (!m_feed) {
        if (m_opener.joinable()) {
            TakeOpened();
        } else if (m_env.m_clock.NowMs() >= m_retry_at_ms && !m_stop.load()) {
            StartOpening();
        }
        return;
    }
    // Notes go out before the end of the feed is handled, so that what led to it is reported ahead
    // of the final source_lost.
    FollowNotes();
    const vx::tool::CFeedStatus st = m_feed->Status();
    // Metrics and Status answer from this copy, so they show the feed as of the last turn.
    m_status = st;
    if (st.m_finished) {
        DropFeed(st.m_error.empty() ? "the input ended" : Masked(st.m_error));
        return;
    }
    FollowFeed(st);
    if (m_config.m_mode == ECameraMode::Continuous) {
        FollowContinuous(st);
    } else {
        FollowEvents();
    }
    const bool recording = m_continuous.has_value() || m_event_run.has_value();
    // The worst condition wins: a lost connection hides a stall, and a stall hides a recording.
    m_state = !st.m_connected ? EState::Lost
              : m_stalled     ? EState::Stalled
              : recording     ? EState::Recording
                              : EState::Buffering;
}

// A loss noted here leaves the feed in place, as the feed reconnects by itself; Follow derives the
// Lost state from m_connected. Only a finished feed is dropped.
void CCamera::FollowNotes() {
    for (const vx::tool::CFeedNote& n : m_feed->TakeNotes()) {
        switch (n.m_kind) {
            case vx::tool::CFeedNote::EKind::Jump: Event({{"type", "discontinuity"}, {"jump_ms", n.m_value}}); break;
            case vx::tool::CFeedNote::EKind::Lost:
                m_problem = Masked(n.m_text);
                Event({{"type", "source_lost"}, {"reason", m_problem}});
                break;
            case vx::tool::CFeedNote::EKind::Reconnected: Event({{"type", "source_reconnected"}}); break;
            case vx::tool::CFeedNote::EKind::ReconnectFailed:
                Event({{"type", "reconnect_failed"}, {"attempt", n.m_value}, {"reason", Masked(n.m_text)}});
                break;
        }
    }
}

void CCamera::FollowFeed(const vx::tool::CFeedStatus& st) {
    const double now = m_env.m_clock.NowMs();
    // A new epoch restarts the time from which Status counts the buffered seconds.
    const bool gap = st.m_epoch != m_epoch;
    if (gap) {
        m_epoch = st.m_epoch;
        m_epoch_start_ms = now;
    }
    // A paced source is never taken for silent. While the connection is down no stall is reported,
    // since the loss has its own note.
    const bool silent = !m_desc.m_paced && now - st.m_last_frame_ms >= kGapMs;
    if (silent && !m_stalled && st.m_connected) {
        m_stalled = true;
        Event({{"type", "source_stalled"}, {"silent_ms", now - st.m_last_frame_ms}});
    } else if (!silent && m_stalled) {
        m_stalled = false;
        Event({{"type", "source_resumed"}});
    }
    // Nothing comes, or frames come after a gap: the files so far are closed rather than filled with old
    // frames, and a new recording begins once the pre-record time is buffered again.
    if (silent || !st.m_connected || gap) {
        StopRun(m_retiring);
        StopRun(m_continuous);
        StopRun(m_event_run);
    }
    // The rates of what came over the last second or so: what a camera declares is often nothing, or not
    // what it sends.
    if (now - m_rate_at_ms >= 1000.0) {
        // Divided by the true interval, which may exceed a second: 30 frames and 300000 bytes in
        // 1200 ms give 25 frames and 2000000 bits per second.
        const double seconds = (now - m_rate_at_ms) / 1000.0;
        const std::int64_t bytes = st.m_video_bytes + st.m_audio_bytes;
        m_frame_rate = static_cast<double>(st.m_video_pushed - m_rate_frames) / seconds;
        m_bit_rate = static_cast<std::int64_t>(static_cast<double>(bytes - m_rate_bytes) * 8.0 / seconds);
        m_rate_frames = st.m_video_pushed;
        m_rate_bytes = bytes;
        m_rate_at_ms = now;
    }
}

void CCamera::FollowContinuous(const vx::tool::CFeedStatus& st) {
    // Waiting for the buffer gives the recording its full pre-record time from the start.
    const bool ready = st.m_buffered && !m_stalled && st.m_connected;
    if (!m_continuous) {
        if (!ready || m_env.m_clock.NowMs() < m_begin_retry_at_ms) return;
        if (const auto id = Begin(m_config.m_pre_seconds, kEndless, m_config.m_file_seconds)) {
            m_continuous = CRecordingRun{*id, 0, {}, 0, NextLocalMidnight(m_env.m_wall())};
        }
        return;
    }
    // A new day: the next recording begins in the new day's folder from the buffer, so that its pre-record
    // covers the turn; the old one ends once the new one's first file has begun.
    if (m_retiring && (m_continuous->m_open_files > 0 || m_env.m_clock.NowMs() >= m_retire_by_ms)) {
        StopRun(m_retiring);
    }
    // One turn at a time: while an old recording is still retiring, midnight is not looked at
    // again.
    if (m_retiring || m_env.m_wall() < m_continuous->m_midnight) return;
    m_retiring = std::move(m_continuous);
    // A moved-from optional still counts as set, so it is emptied explicitly.
    m_continuous.reset();
    m_retire_by_ms = m_env.m_clock.NowMs() + kRetireWaitMs;
    if (const auto id = Begin(m_config.m_pre_seconds, kEndless, m_config.m_file_seconds)) {
        m_continuous = CRecordingRun{*id, 0, {}, 0, NextLocalMidnight(m_env.m_wall())};
    } else {
        // None could begin: the old one goes on into the new day rather than none, and the turn is tried again.
        m_continuous = std::move(m_retiring);
        m_retiring.reset();
        // Puts the next try five seconds ahead instead of on every turn.
        m_continuous->m_midnight = m_env.m_wall() + 5;
    }
}

void CCamera::FollowEvents() {
    // Right after Begin no file is open yet either, so a count of 0 alone does not mean the end;
    // the time test below decides.
    if (!m_event_run || m_event_run->m_open_files > 0) return;
    // Past its end with no file open: it has ended by itself, and is forgotten.
    if (m_env.m_wall() > m_event_run->m_end_wall + kEndSlackSeconds) StopRun(m_event_run);
}

// The folder is named for the day on which the recording begins. On failure the event and the log
// line are made here, so callers need only act on the empty result.
std::optional<vexmora::FileId> CCamera::Begin(std::int32_t pre, std::int32_t seconds, std::int32_t maxFile) {
    const std::string folder = m_env.m_root + "/" + m_config.m_name + "/" + DayName(m_env.m_wall());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that could not be made does not end the attempt; the recorder's answer decides, and
    // ec only supplies the more exact reason.
    const vexmora::Recording r = m_env.m_recorder.BeginFile(m_stream, {folder, pre, seconds, maxFile, -1});
    if (!r) {
        const std::string why =
            ec ? "cannot create " + Relative(folder) + ": " + ec.message() : std::string(vexmora::Text(r.result));
        Event({{"type", "recording_failed"}, {"reason", why}});
        m_env.m_log("camera " + m_config.m_name + ": a recording could not begin: " + why);
        m_begin_retry_at_ms = m_env.m_clock.NowMs() + kBeginRetryMs;
        return std::nullopt;
    }
    // From here on OnBegin and OnEnd accept this id as the camera's.
    m_ids.insert(r.fileId);
    ++m_counted.m_recordings;
    return r.fileId;
}

// The id stays in m_ids and the run stays set until StopFile returns, because OnEnd needs both to
// report the last file and lower the count. An empty run is left alone.
void CCamera::StopRun(std::optional<CRecordingRun>& run) {
    if (!run) return;
    const vexmora::FileId id = run->m_id;
    m_env.m_recorder.StopFile(id);  // the end callback of its last file runs in here
    m_ids.erase(id);
    if (m_env.m_first_files) m_env.m_first_files->Forget(id);
    run.reset();
}

// Only an event recording can be stopped this way; the id of a continuous one gives false.
bool CCamera::StopRecording(vexmora::FileId id) {
    if (!m_event_run || m_event_run->m_id != id) return false;
    StopRun(m_event_run);
    return true;
}

// An extension changes neither the pre-record nor the file length, so the answer leaves them out.
std::string TriggerAnswer(const CTriggerOutcome& o) {
    if (!o.m_error.empty()) return json{{"error", o.m_error}}.dump();
    json j{{"recording", o.m_recording}, {"camera", o.m_camera}, {"file", o.m_file}, {"extended", o.m_extended}};
    if (!o.m_extended) j["pre"] = o.m_pre;
    j["post"] = o.m_post;
    if (!o.m_extended) j["max_file"] = o.m_max_file;
    return j.dump();
}

// Values below 0 stand for the camera's configured ones. A running event recording is extended,
// otherwise a new one begins; the mode, the state and the pre-record time are checked before
// either.
CTriggerOutcome CCamera::Trigger(const CTrigger& t) {
    auto refuse = [](int status, const std::string& why) {
        CTriggerOutcome o;
        o.m_status = status;
        o.m_error = why;
        return o;
    };
    if (m_config.m_mode == ECameraMode::Continuous)
        return refuse(409, "camera " + m_config.m_name + " records continuously");
    if (m_state != EState::Buffering && m_state != EState::Recording) {
        return refuse(503, "camera " + m_config.m_name + " has no buffered frames now (it is " + StateName() + ")");
    }
    const std::int32_t pre = t.m_pre < 0 ? m_config.m_pre_seconds : t.m_pre;
    // The stream was registered with a buffer sized from this configured time, so no more can be
    // asked for.
    if (pre > m_config.m_pre_seconds) {
        return refuse(400,
                      "pre must be from 0 to " + std::to_string(m_config.m_pre_seconds) + " (the camera's pre_record)");
    }
    const std::int32_t post = t.m_post < 0 ? m_config.m_post_seconds : t.m_post;
    const std::int32_t maxFile = t.m_max_file < 0 ? m_config.m_file_seconds : t.m_max_file;
    if (m_event_run) {
        const vexmora::Result r = m_env.m_recorder.ExtendFile(m_event_run->m_id, post);
        if (r == vexmora::Result::Ok) {
            // The later end is kept: with an end at 12:00:30, a trigger at 12:00:10 with a post of
            // 10 leaves it unchanged.
            m_event_run->m_end_wall = std::max(m_event_run->m_end_wall, m_env.m_wall() + post);
            CTriggerOutcome o;
            o.m_camera = m_config.m_name;
            o.m_recording = m_event_run->m_id;
            o.m_extended = true;
            // Empty when the recording's first file has not begun yet.
            o.m_file = m_event_run->m_first_file;
            o.m_post = post;
            return o;
        }
        StopRun(m_event_run);  // it has ended by itself just now: a new one begins
    }
    return StartEvent(pre, post, maxFile);
}

CTriggerOutcome CCamera::StartEvent(std::int32_t pre, std::int32_t post, std::int32_t maxFile) {
    CTriggerOutcome o;
    const auto id = Begin(pre, post, maxFile);
    if (!id) {
        o.m_status = 503;
        // Begin has already sent the exact reason as an event and logged it.
        o.m_error = "the recording could not begin";
        return o;
    }
    m_event_run = CRecordingRun{*id, m_env.m_wall() + post, {}, 0, 0};
    if (m_env.m_first_files) m_env.m_first_files->Expect(*id);
    o.m_status = 201;
    o.m_camera = m_config.m_name;
    o.m_recording = *id;
    o.m_pre = pre;
    o.m_post = post;
    o.m_max_file = maxFile;
    return o;
}

// False means that the id is not this camera's. Each file raises its run's count of open files,
// and only the first is remembered as the run's own.
bool CCamera::OnBegin(vexmora::FileId id, const std::string& path) {
    if (m_ids.count(id) == 0) return false;
    const std::string rel = Relative(path);
    m_busy.insert(rel);
    m_last_file = rel;
    // The retiring run is included, as it can still open a file while its successor starts.
    for (std::optional<CRecordingRun>* run : {&m_continuous, &m_event_run, &m_retiring}) {
        if (*run && (*run)->m_id == id) {
            ++(*run)->m_open_files;
            if (!(*run)->m_first_file.empty()) continue;
            (*run)->m_first_file = rel;
            if (m_env.m_first_files) m_env.m_first_files->Note(id, rel);
        }
    }
    Event({{"type", "ProcessBegin"}, {"recording", id}, {"file", rel}});
    return true;
}

bool CCamera::OnEnd(vexmora::FileId id, const std::string& path) {
    if (m_ids.count(id) == 0) return false;
    const std::string rel = Relative(path);
    // Without this guard a repeated end would lower the open-file count twice and send a second
    // ProcessEnd.
    if (m_busy.erase(rel) == 0) return true;  // told again by the stop of a recording that had ended
    for (std::optional<CRecordingRun>* run : {&m_continuous, &m_event_run, &m_retiring}) {
        if (*run && (*run)->m_id == id) --(*run)->m_open_files;
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    // On an error file_size returns the largest unsigned value, so 0 is reported instead.
    Event({{"type", "ProcessEnd"}, {"recording", id}, {"file", rel}, {"bytes", ec ? 0 : bytes}});
    return true;
}

void CCamera::AddBusy(std::set<std::string>& busy) const { busy.insert(m_busy.begin(), m_busy.end()); }

// The flag goes up before the join so that an opening under way is told to give up; it also keeps
// Follow from starting another. A second call finds nothing left to end.
void CCamera::Stop() {
    m_stop.store(true);
    if (m_opener.joinable()) m_opener.join();
    DropFeed({});
}

// These words go out in the status and the metrics, and StatusJson compares against "lost", so a
// renamed state must be changed there too.
const char* CCamera::StateName() const {
    switch (m_state) {
        case EState::Connecting: return "connecting";
        case EState::Buffering: return "buffering";
        case EState::Recording: return "recording";
        case EState::Stalled: return "stalled";
        case EState::Lost: return "lost";
    }
    return "lost";
}

// m_counted holds the events counted so far and the figures of feeds already dropped; the present
// feed's are added to a copy, so repeated calls do not pile up.
CCameraMetrics CCamera::Metrics() const {
    CCameraMetrics m = m_counted;
    if (m_feed) AddFeedFigures(m_status, m);
    m.m_name = m_config.m_name;
    m.m_state = StateName();
    m.m_buffered_seconds = Status().m_buffered_seconds;
    m.m_recording = m_continuous.has_value() || m_event_run.has_value();
    return m;
}

CCameraStatus CCamera::Status() const {
    const double now = m_env.m_clock.NowMs();
    CCameraStatus s;
    s.m_name = m_config.m_name;
    s.m_continuous = m_config.m_mode == ECameraMode::Continuous;
    s.m_state = StateName();
    s.m_frame_rate = m_feed ? m_frame_rate : 0.0;
    s.m_bit_rate = m_feed ? m_bit_rate : 0;
    s.m_pre_record = m_config.m_pre_seconds;
    const bool flowing = m_feed && m_status.m_connected && !m_stalled;
    // Counted from the epoch's start and capped: with a pre-record of 10 seconds, 4 seconds in
    // gives 4 and 60 seconds in gives 10.
    s.m_buffered_seconds =
        flowing ? std::min(static_cast<double>(m_config.m_pre_seconds), (now - m_epoch_start_ms) / 1000.0) : 0.0;
    if (m_feed && m_status.m_video_pushed > 0) {
        // Frame times are on the feed's clock, so the age is taken there and subtracted from wall
        // time: 50000 less 48500 ms is 1.5, cut to 1 second ago.
        s.m_last_frame = m_env.m_wall() - static_cast<std::time_t>((now - m_status.m_last_frame_ms) / 1000.0);
    }
    const std::optional<CRecordingRun>& run = m_continuous ? m_continuous : m_event_run;
    if (run) s.m_recording = run->m_id;
    s.m_last_file = m_last_file;
    if (m_state == EState::Lost) s.m_problem = m_problem;
    // The description outlives its feed, so it is shown only while there is one.
    if (m_feed) {
        s.m_codec = m_desc.m_video.m_codec;
        s.m_width = m_desc.m_video.m_width;
        s.m_height = m_desc.m_video.m_height;
    }
    return s;
}

// Values not known are null so that their keys stay present, while "problem" and "video" are left
// out altogether.
json StatusJson(const CCameraStatus& s) {
    json j{{"name", s.m_name},
           {"mode", s.m_continuous ? "continuous" : "events"},
           {"state", s.m_state},
           {"frame_rate", s.m_frame_rate},
           {"bit_rate", s.m_bit_rate},
           {"pre_record", s.m_pre_record},
           {"buffered_seconds", s.m_buffered_seconds},
           {"last_frame", s.m_last_frame ? json(IsoTime(*s.m_last_frame)) : json(nullptr)},
           {"recording", s.m_recording ? json(*s.m_recording) : json(nullptr)},
           {"last_file", s.m_last_file.empty() ? json(nullptr) : json(s.m_last_file)}};
    if (std::string_view(s.m_state) == "lost") j["problem"] = s.m_problem;
    if (!s.m_codec.empty()) j["video"] = {{"codec", s.m_codec}, {"width", s.m_width}, {"height", s.m_height}};
    return j;
}

}  // namespace vx::service
