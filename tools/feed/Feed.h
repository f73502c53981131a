// One demuxed input feeding its streams: opens it (a live one again and again until it answers), reads
// frames, paces them (file inputs), keeps their times on one rising line, pushes them to every stream of
// the group and notes what the recordings must know: that the pre-record time is buffered, that frames
// stopped or came again, that the source was lost or came back, that its media changed. Media that is
// new (at the first open, or another picture size) is published and nothing is pushed until the thread
// that runs the recordings has handed it to the recorder (MediaApplied).
// Step() runs on a feeding thread; Status(), Media(), MediaApplied() and TakeNotes() are for the thread
// that runs the recordings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/feed/FrameLog.h"
#include "tools/feed/RecorderApi.h"
#include "tools/input/Clock.h"
#include "tools/input/FrameSource.h"

namespace vx::tool {

// Opens a source; its blocking reads are abandoned once interrupted() returns true.
using SourceOpener =
    std::function<std::unique_ptr<IFrameSource>(std::function<bool()> interrupted, std::string* error)>;

struct CFeedConfig {
    bool m_paced = true;            // pushed at the pace of its time stamps
    bool m_live = false;            // a network source: it may stall, be lost and come back
    bool m_has_audio = false;       // push audio frames too
    double m_warmup_ms = 4000.0;    // pre + 1 s: a recording may begin once a key frame lies this far back
    double m_gap_ms = 2000.0;       // a live source silent this long has stalled
    std::int32_t m_reconnect = -1;  // attempts in a row, also to open a live source at first; -1 no limit, 0 none
    double m_open_by_ms = 0.0;      // wall time a live source not open yet is given up (0: never)
    // Another picture (a source back with other media, new parameter sets on its session) is new media
    // to hand over; without, it ends the feed, for an owner that begins anew with a new feed.
    bool m_follow_media = false;
    std::size_t m_log_frames = 0;  // newest frames kept per kind for the read-back (0: all)
};

struct CFeedNote {
    enum class EKind { Jump, Lost, Reconnected, ReconnectFailed };
    EKind m_kind = EKind::Jump;
    double m_wall_ms = 0.0;
    double m_value = 0.0;  // Jump: its size in ms; ReconnectFailed: the attempt's number
    std::string m_text;    // Lost, ReconnectFailed: why
};

struct CFeedStatus {
    std::int32_t m_epoch = 0;         // rises when frames come again after a gap, or after a reconnect
    bool m_buffered = false;          // this epoch holds a key frame more than the warm-up back
    double m_last_frame_ms = 0.0;     // wall time of the last frame pushed (or of the feed's start or reopen)
    bool m_finished = false;          // feeds no more
    bool m_ended = false;             // finished at the input's end (a file without --loop)
    std::string m_error;              // finished on a failure: why
    bool m_connected = true;          // false while a lost source is being reopened (or opened at first)
    bool m_opened = false;            // the source was open at some time
    std::int32_t m_media = 0;         // rises with every new media to hand over (Media()); 0: none yet
    std::int64_t m_packets_lost = 0;  // by the network, as the source counts them
    std::int64_t m_video_pushed = 0;  // frames, counted once however many streams took them
    std::int64_t m_audio_pushed = 0;
    std::int64_t m_video_bytes = 0;  // bytes of the frames pushed
    std::int64_t m_audio_bytes = 0;
    std::map<vexmora::Result, std::int64_t> m_refused;  // frame pushes the recorder refused, by its result
};

class CFeed {
public:
    // source: already open, or null to open with `open` at the first step. Frames are hashed into the
    // two logs for the files' read-back.
    CFeed(CFeedConfig config, std::unique_ptr<IFrameSource> source, SourceOpener open,
          std::vector<std::int32_t> streams, IRecorderApi& recorder, IClock& clock);
    CFeed(const CFeed&) = delete;
    CFeed& operator=(const CFeed&) = delete;

    // One piece of work: the wall time at which it wants the next step (at or before now: at once), or
    // nothing once it has finished. A live source's read may block up to its timeout.
    std::optional<double> Step();
    // Asks the feed to finish at its next step (its recordings are over, or the run is stopping).
    void Finish() { m_finish = true; }

    CFeedStatus Status() const;
    // The media of Status().m_media, and its hand-over: frames go on once the recorder has it (pushAudio:
    // the streams take this media's audio).
    CInputDescription Media() const;
    void MediaApplied(std::int32_t media, bool pushAudio);
    std::vector<CFeedNote> TakeNotes();
    const std::vector<std::int32_t>& Streams() const { return m_streams; }
    const CFrameLog& VideoLog() const { return m_video_log; }
    const CFrameLog& AudioLog() const { return m_audio_log; }

private:
    // The steps of Step: a source to read from, a read that gave no frame, a frame placed on the time line.
    std::optional<double> Connect(double now);
    std::optional<double> ReadFailed(const std::string& error);
    void Place(double now);
    std::optional<double> Open(double now);
    std::optional<double> Reopen(double now);
    std::optional<double> RetryLater(double now, const std::string& why);
    void NewMedia(const CInputDescription& media);
    void Lost(double now, const std::string& why);
    void Push(double now);
    std::map<vexmora::Result, std::int64_t> PushToStreams(const CMediaFrame& frame);
    void LogFrame(const CMediaFrame& frame);
    void Note(CFeedNote note);
    void End(bool ended, const std::string& error);

    const CFeedConfig m_config;
    std::unique_ptr<IFrameSource> m_source;
    SourceOpener m_open;
    const std::vector<std::int32_t> m_streams;
    IRecorderApi& m_rec;
    IClock& m_clock;
    CFrameLog m_video_log{m_config.m_log_frames};
    CFrameLog m_audio_log{m_config.m_log_frames};
    std::atomic<bool> m_finish{false};
    std::atomic<std::int32_t> m_applied{0};  // the newest media the recorder has
    std::atomic<bool> m_push_audio{false};   // its audio too

    // Feeding thread only.
    CMediaFrame m_frame;
    bool m_have_frame = false;
    bool m_have_base = false;  // the time line and the pacing are placed
    bool m_ever_pushed = false;
    double m_offset_ms = 0.0;    // added to the source's times
    double m_last_out_ms = 0.0;  // the latest time handed to the recorder
    double m_last_video_out_ms = -1e300;
    double m_last_audio_out_ms = -1e300;
    double m_base_wall_ms = 0.0;  // pacing: this wall time ...
    double m_base_out_ms = 0.0;   // ... is due for this media time
    double m_last_push_ms = 0.0;
    bool m_have_key = false;  // of this epoch
    double m_first_key_ms = 0.0;
    double m_epoch_wall_ms = 0.0;
    std::int32_t m_attempts = 0;  // reopen attempts in a row that failed
    double m_retry_at_ms = 0.0;
    bool m_reopening = false;
    bool m_new_epoch = false;                  // the next frame begins an epoch (after a reopen)
    std::int32_t m_published = 0;              // the newest media published
    std::int64_t m_lost_before = 0;            // packets the sources before this one lost
    std::optional<CInputDescription> m_media;  // what the source is: a reopened one that differs is new media

    mutable std::mutex m_lock;  // guards the three below
    CFeedStatus m_status;
    CInputDescription m_status_media;  // of m_status.m_media
    std::vector<CFeedNote> m_notes;
};

}  // namespace vx::tool
