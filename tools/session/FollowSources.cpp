// What the sources of a run do (stalls, losses, reconnects, time-stamp jumps, their end), and the recordings
// begun and ended on their streams as they do it.
#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/report/ResultText.h"
#include "tools/session/SessionState.h"

namespace vx::tool {

namespace {

// A begin notice reaches us up to a pump slice after the file began, and a live source's frames come in
// small bursts: a file whose notice came this soon after the last frame may still hold frames of its own.
constexpr double kBeginNoticeLagMs = 250.0;
constexpr double kNextFileWaitMs = 2000.0;
// A file that begins later than this after it was due leaves a gap in its recording (the recorder found no
// name, or no room, for that long).
constexpr double kLateFileMs = 3000.0;
// A source whose time stamps jump all the time is told of once a second at most; every jump is counted.
constexpr double kJumpLineEveryMs = 1000.0;

}  // namespace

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
    s.m_file_due_ms = now;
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
    s.m_file_due_ms = -1.0;
    const std::int32_t id = std::exchange(s.m_file_id, -1);
    m_rec.StopFile(id);
}

// A recording is judged by its time, never by a count of files: a file may end early at the size limit and
// the next one follow. Its time is up once a file ended after it; files end on the recorder's clock, and a
// slow one ends its last file early: then its time is up and no next file followed the last end at once.
bool CRecordSession::CState::RecordingOver(CStreamRun& s, double now) {
    const double timeMs = s.m_seconds * 1000.0;
    const bool lastEnded = s.m_between_files && s.m_last_end_ms - s.m_begin_ms >= timeMs;
    const bool quiet = s.m_between_files && now - s.m_last_end_ms >= kNextFileWaitMs;
    const bool overdue = now - s.m_begin_ms > (s.m_seconds + 2.0 * static_cast<double>(s.m_ended + 1) + 15.0) * 1000.0;
    if (overdue) {
        m_rep.Warning("the recording on stream " + std::to_string(s.m_id) +
                      " did not finish in the expected time; stopping it");
    }
    if (lastEnded || (quiet && now - s.m_begin_ms >= timeMs) || overdue) {
        NoteGap(s, now);
        s.m_done = true;
        if (overdue) StopRecording(s);
        return true;
    }
    return false;
}

// The stream's feed has finished: by the end of the input, a failure, or a stop.
void CRecordSession::CState::FeedFinished(CInputRun& in, CStreamRun& s, const CFeedStatus& st, double now) {
    const bool wasRecording = s.m_file_id >= 0;
    StopRecording(s);
    s.m_done = true;
    if (!st.m_ended) return;
    // Said once for the input, by its first stream.
    const bool first = s.m_id == m_streams[in.m_streams.front()].m_id;
    if (!s.m_started) {
        in.m_ended_early = true;
        if (first) {
            InputProblem(in, "ended before " + std::to_string(m_opt.m_pre + 1) +
                                 " s were buffered; use a longer input or --loop");
        }
    } else if (wasRecording || now < s.m_deadline_ms) {
        in.m_ended_early = true;
        if (first) InputProblem(in, "ended " + Seconds(s.m_deadline_ms - now) + " before its recording's time was up");
    }
}

// A file due for longer than kLateFileMs that never began: the gap is the rest of the recording's time.
void CRecordSession::CState::NoteGap(CStreamRun& s, double now) {
    if (s.m_file_due_ms < 0.0 || now - s.m_file_due_ms <= kLateFileMs) return;
    const std::string line = "stream " + std::to_string(s.m_id) + ": no file could be begun in the last " +
                             Seconds(now - s.m_file_due_ms) + " of its recording (a gap)";
    m_rep.Warning(line);
    m_problems.push_back(line);
    s.m_file_due_ms = -1.0;
}

// A file of the stream's recording began: one that was due for long left a gap before it.
void CRecordSession::CState::FileBegan(CStreamRun& s, const std::string& path, double now) {
    if (s.m_file_due_ms >= 0.0 && now - s.m_file_due_ms > kLateFileMs) {
        const std::string line = "stream " + std::to_string(s.m_id) + ": no file was being written for " +
                                 Seconds(now - s.m_file_due_ms) + " before " + m_rep.Shown(path) + " began (a gap)";
        m_rep.Warning(line);
        m_problems.push_back(line);
    }
    s.m_file_due_ms = -1.0;
}

void CRecordSession::CState::FollowStream(CInputRun& in, CStreamRun& s, const CFeedStatus& st) {
    if (s.m_done) return;
    const double now = m_clock.NowMs();
    if (s.m_file_id >= 0 && RecordingOver(s, now)) return;
    if (st.m_finished) {
        FeedFinished(in, s, st, now);
        return;
    }
    // The recording's time counts from the first open of its input: a source that sends bytes but never a
    // usable frame ends once that time and the wait for a source (--timeout) are over, told once for the
    // input. The wait is room for a slow start (a loaded machine takes a while to buffer the pre-record time).
    if (!s.m_started && now - m_start_ms >= (m_opt.m_pre + 1.0 + m_opt.m_duration + m_opt.m_timeout) * 1000.0) {
        s.m_done = true;
        m_input_gave_nothing = true;
        if (s.m_id == m_streams[in.m_streams.front()].m_id) {
            in.m_ended_early = true;
            InputProblem(in, "gave no usable frame in " + Seconds(now - m_start_ms) + ": nothing was recorded");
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

// A jump of the time stamps, said at most once a kJumpLineEveryMs; the jumps between are counted.
void CRecordSession::CState::TellJump(CInputRun& in, const CFeedNote& n, double at) {
    ++in.m_sum.m_discontinuities;
    if (n.m_wall_ms - in.m_jump_said_ms < kJumpLineEveryMs) {
        ++in.m_jumps_unsaid;
        return;
    }
    const std::int32_t unsaid = std::exchange(in.m_jumps_unsaid, 0);
    in.m_jump_said_ms = n.m_wall_ms;
    m_rep.Source("discontinuity", in.m_spec.m_name, at,
                 "time stamps jumped " + std::string(n.m_value > 0 ? "forward" : "back") + " by " +
                     Seconds(std::fabs(n.m_value)) + "; recording goes on at live pace" +
                     (unsaid > 0 ? " (" + std::to_string(unsaid) + " more before, not shown)" : ""));
}

void CRecordSession::CState::TakeNotes(CInputRun& in) {
    const std::string& name = in.m_spec.m_name;
    for (std::size_t g = 0; g < in.m_feeds.size(); ++g) {
        for (const CFeedNote& n : in.m_feeds[g]->TakeNotes()) {
            const double at = (n.m_wall_ms - m_start_ms) / 1000.0;
            switch (n.m_kind) {
                case CFeedNote::EKind::Jump:
                    if (g == 0) TellJump(in, n, at);  // the copies of a file jump alike: told once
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
                    if (!in.m_usable) ++in.m_open_attempts;
                    m_rep.Source("reconnect_failed", name, at,
                                 "attempt " + std::to_string(static_cast<int>(n.m_value)) + ": " + n.m_text);
                    break;
            }
        }
    }
}

// A live source that falls silent has stalled, until its frames come again.
void CRecordSession::CState::FollowLiveSource(CInputRun& in, const CFeedStatus& st, double now) {
    const std::string& name = in.m_spec.m_name;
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
        for (const CFileSeen& f : m_files.Files()) {
            if (f.m_stream < m_streams.size() && &m_inputs[m_streams[f.m_stream].m_input] == &in &&
                f.m_begin_ms > in.m_stall_from_ms + kBeginNoticeLagMs) {
                InputProblem(
                    in, "was silent when " + m_rep.Shown(f.m_path) + " began: that file holds only frames from before",
                    false);
            }
        }
    } else if (!silent && in.m_stalled) {
        in.m_stalled = false;
        m_rep.Source("source_resumed", name, (now - m_start_ms) / 1000.0,
                     "frames again after " + Seconds(now - in.m_stall_from_ms));
        InputProblem(
            in, "stalled at " + Seconds(in.m_stall_from_ms - m_start_ms) + " for " + Seconds(now - in.m_stall_from_ms),
            false);
    }
}

void CRecordSession::CState::Follow(CInputRun& in) {
    if (in.m_failed || in.m_feeds.empty()) return;
    const double now = m_clock.NowMs();
    TakeNotes(in);
    if (!in.m_usable) FollowOpening(in);
    if (!in.m_usable) return;
    if (in.m_spec.m_live) FollowMedia(in);
    std::vector<CFeedStatus> status;
    for (const std::unique_ptr<CFeed>& f : in.m_feeds) status.push_back(f->Status());
    // The other feeds of a file read copies of it: each media of theirs is the recorder's once the first
    // feed's same media is.
    for (std::size_t g = 1; g < in.m_feeds.size(); ++g) {
        const std::int32_t applied = std::min(status[g].m_media, in.m_media);
        if (applied > 0) in.m_feeds[g]->MediaApplied(applied, in.m_has_audio);
    }
    // After the status: a feed that ended because its read saw a stop signal leaves it visible here.
    if (StopAsked()) return;
    if (in.m_spec.m_live && !status.empty()) FollowLiveSource(in, status.front(), now);
    FollowEnd(in, status.front());
    FollowLosses(in, status.front());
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

}  // namespace vx::tool
