// The state of one run of CRecordSession, shared by the files that implement it: RecordSession.cpp (the
// run, its inputs and its events), FollowSources.cpp (what the sources do, and the recordings on them) and
// SourceChanges.cpp (a live source opened, its media changed, its packets lost, its feed ended).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/feed/FeedPool.h"
#include "tools/session/FileLedger.h"
#include "tools/session/RecordSession.h"

namespace vx::tool {

constexpr double kProgressEveryMs = 250.0;
constexpr double kPumpSliceMs = 50.0;
// A live source that sends nothing this long (or half the timeout, when shorter) has stalled.
constexpr double kStallMs = 2000.0;

// "1.5 s".
std::string Seconds(double ms);
// "input URL: H264 1280x720 25 fps, audio ...", as an input is told once it is open.
std::string Describe(const CInputDescription& d, const std::string& input);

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
    double m_file_due_ms = -1.0;  // a file is due since then (the recording began, or its last file ended
                                  // with time left) and has not begun; -1: none due
    bool m_done = false;
};

struct CInputRun {
    CSessionInput m_spec;
    std::unique_ptr<IFrameSource> m_first;  // opened, until its first feed takes it
    std::string m_open_error;
    CInputDescription m_desc;
    bool m_usable = false;     // opened and registered
    bool m_failed = false;     // could not be opened or registered: nothing records from it
    std::int32_t m_media = 0;  // of its feed's media, the one handed to the recorder
    bool m_has_audio = false;
    std::vector<std::size_t> m_streams;
    std::vector<std::unique_ptr<CFeed>> m_feeds;
    bool m_stalled = false;
    double m_stall_from_ms = 0.0;
    bool m_lost = false;      // at some time
    bool m_lost_now = false;  // and not reopened yet
    bool m_ended_early = false;
    bool m_end_told = false;           // its feed's end, when it ended on a failure
    double m_opened_ms = 0.0;          // wall time it was first open
    std::int32_t m_open_attempts = 0;  // that failed before it was open
    std::int64_t m_lost_told = 0;      // packets lost, as far as told
    double m_lost_told_ms = -1e300;
    double m_jump_said_ms = -1e300;   // when the last discontinuity line was shown
    std::int32_t m_jumps_unsaid = 0;  // discontinuities since then, counted but not shown
    CInputSummary m_sum;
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
    CFileLedger m_files;
    std::vector<std::string> m_problems;  // of the run, beyond the inputs' and the files'
    std::atomic<bool> m_stop{false};      // for blocking reads: the run is ending
    bool m_stopping = false;
    bool m_recording = false;
    bool m_input_gave_nothing = false;  // an input sent no usable frame in its recording's time (exit 4, not 1)
    int m_signal = 0;
    double m_start_ms = 0.0;
    double m_record_start_ms = 0.0;
    double m_last_progress_ms = -1e300;
    std::unique_ptr<CFeedPool> m_pool;

    CState(const CToolOptions& o, IRecorderApi& r, CReporter& rep, IClock& c, CSessionHooks h)
        : m_opt(o),
          m_rec(r),
          m_rep(rep),
          m_clock(c),
          m_hooks(std::move(h)),
          m_files(rep, m_hooks.m_probe, o.m_discard, m_hooks.m_available_bytes) {}

    double Since(double t) { return (m_clock.NowMs() - t) / 1000.0; }
    bool StopAsked() {
        if (m_signal == 0 && m_hooks.m_stop_signal) m_signal = m_hooks.m_stop_signal();
        if (m_signal != 0) m_stop = true;
        return m_signal != 0;
    }
    // RecordSession.cpp
    bool Prepare();
    void OpenInputs();
    std::size_t StartInputs();
    bool RegisterStreams(CInputRun& in, bool begin);
    void MakeFeeds(CInputRun& in);
    void StartPool();
    double StepInline();
    bool AllDone() const;
    void Pump(std::uint32_t timeoutMs);
    void ShowProgress(bool force);
    void Check(CFileSeen& f);
    bool SummarizeInputs(CRunSummary& sum);
    int Finish(bool failed);
    // FollowSources.cpp
    void Follow(CInputRun& in);
    void TakeNotes(CInputRun& in);
    void TellJump(CInputRun& in, const CFeedNote& note, double at);
    void FollowLiveSource(CInputRun& in, const CFeedStatus& st, double now);
    void FollowStream(CInputRun& in, CStreamRun& s, const CFeedStatus& st);
    bool RecordingOver(CStreamRun& s, double now);
    void FeedFinished(CInputRun& in, CStreamRun& s, const CFeedStatus& st, double now);
    void BeginRecording(CInputRun& in, CStreamRun& s, std::int32_t seconds, std::int32_t epoch);
    void StopRecording(CStreamRun& s);
    void InputProblem(CInputRun& in, const std::string& text, bool say = true);
    // SourceChanges.cpp
    void FollowOpening(CInputRun& in);
    void Opened(CInputRun& in);
    void FailInput(CInputRun& in, const std::string& why);
    void FollowMedia(CInputRun& in);
    void FollowEnd(CInputRun& in, const CFeedStatus& st);
    void FollowLosses(CInputRun& in, const CFeedStatus& st);
    void FileBegan(CStreamRun& s, const std::string& path, double now);
    void NoteGap(CStreamRun& s, double now);
};

// What became of an input, the worst first.
std::string InputState(const CInputRun& in);

}  // namespace vx::tool
