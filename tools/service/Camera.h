// One camera of the service: its input opened (and opened again when it fails), its stream in the recorder
// buffering the pre-record time at all times, and its recordings: one that never ends in continuous mode
// (begun anew at local midnight, so that every file lies in the folder of its day), or event recordings
// that triggers begin and extend. Everything here runs on the recorder's owner thread, except the opening
// (a thread of its own) and the feeding (the feed's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "tools/feed/Feed.h"
#include "tools/feed/FeedPool.h"
#include "tools/feed/VexmoraRecorder.h"
#include "tools/input/Clock.h"
#include "tools/service/Config.h"
#include "tools/service/FirstFiles.h"
#include "tools/service/Metrics.h"

namespace vx::service {

// What the cameras share: the recorder, the clock, where files go and where events go.
struct CCameraEnv {
    vx::tool::CVexmoraRecorder& m_recorder;
    vx::tool::IClock& m_clock;
    std::string m_root;
    std::function<void(const std::string& json)> m_event;  // one event, a JSON object
    std::function<void(const std::string& line)> m_log;    // a line of the service's output
    std::function<std::time_t()> m_wall = [] { return std::time(nullptr); };
    CFirstFiles* m_first_files = nullptr;  // where triggers' first files are told; none: not told
};

struct CTrigger {
    std::int32_t m_pre = -1;       // -1: the camera's pre-record time
    std::int32_t m_post = -1;      // -1: the camera's post-record time
    std::int32_t m_max_file = -1;  // -1: the camera's file length
};

// A trigger's outcome: a refusal, or the recording it began or extended.
struct CTriggerOutcome {
    int m_status = 200;   // HTTP status
    std::string m_error;  // a refusal's reason
    std::string m_camera;
    vexmora::FileId m_recording = -1;
    bool m_extended = false;
    std::string m_file;  // its first file, relative to the root; empty while it has not begun
    std::int32_t m_pre = 0;
    std::int32_t m_post = 0;
    std::int32_t m_max_file = 0;
};
// The answer's JSON: the recording, or {"error": reason}.
std::string TriggerAnswer(const CTriggerOutcome& outcome);

// A camera's state for GET /api/v1/cameras, as the owner's thread saw it at one moment.
struct CCameraStatus {
    std::string m_name;
    bool m_continuous = false;
    const char* m_state = "connecting";
    double m_frame_rate = 0.0;
    std::int64_t m_bit_rate = 0;  // measured: video and audio
    std::int32_t m_pre_record = 0;
    double m_buffered_seconds = 0.0;
    std::optional<std::time_t> m_last_frame;
    std::optional<vexmora::FileId> m_recording;
    std::string m_last_file;  // empty: none yet
    std::string m_problem;    // why it is lost
    std::string m_codec;      // while it is fed: its video (empty otherwise)
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};
nlohmann::json StatusJson(const CCameraStatus& status);

class CCamera {
public:
    CCamera(CCameraConfig config, vexmora::StreamId stream, CCameraEnv& env);
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    const CCameraConfig& Config() const { return m_config; }
    // The owner's loop: opening, buffering, stalls, recordings, midnight.
    void Follow();
    // An event: begins a recording from the buffer, or extends the one running. A recording just begun has
    // no file yet: its first is told to the environment's first files when it begins.
    CTriggerOutcome Trigger(const CTrigger& trigger);
    // Stops one of this camera's event recordings; false when it has none of that id.
    bool StopRecording(vexmora::FileId id);
    // Ends every file cleanly and removes the stream from the recorder.
    void Stop();

    // The recorder's file events: true when the file is this camera's.
    bool OnBegin(vexmora::FileId id, const std::string& path);
    bool OnEnd(vexmora::FileId id, const std::string& path);
    // Files begun and not yet ended, relative to the root.
    void AddBusy(std::set<std::string>& busy) const;
    // Its first opening is over (it buffers, or it is lost and tries again).
    bool Opened() const { return m_state != EState::Connecting; }
    // Its figures since the service started, for GET /metrics.
    CCameraMetrics Metrics() const;
    // Its state for GET /cameras.
    CCameraStatus Status() const;

private:
    enum class EState { Connecting, Buffering, Recording, Stalled, Lost };
    struct CRecordingRun {
        vexmora::FileId m_id = -1;
        std::time_t m_end_wall = 0;  // events: the end its last trigger asked for
        std::string m_first_file;    // relative path, once begun
        int m_open_files = 0;
        std::time_t m_midnight = 0;  // continuous: when it is begun anew
    };

    void StartOpening();
    void TakeOpened();
    bool Register(const vx::tool::CInputDescription& desc);
    void StartFeed(std::unique_ptr<vx::tool::IFrameSource> source);
    void DropFeed(const std::string& why);
    void FollowFeed(const vx::tool::CFeedStatus& st);
    void FollowNotes();
    void FollowContinuous(const vx::tool::CFeedStatus& st);
    void FollowEvents();
    std::optional<vexmora::FileId> Begin(std::int32_t pre, std::int32_t seconds, std::int32_t maxFile);
    void StopRun(std::optional<CRecordingRun>& run);
    void Event(nlohmann::json event);
    std::string Relative(const std::string& path) const;
    std::string Masked(const std::string& text) const;
    CTriggerOutcome StartEvent(std::int32_t pre, std::int32_t post, std::int32_t maxFile);
    const char* StateName() const;

    const CCameraConfig m_config;
    const vexmora::StreamId m_stream;
    CCameraEnv& m_env;
    EState m_state = EState::Connecting;
    std::string m_problem;  // why it is lost

    // Opening, on a thread of its own.
    std::thread m_opener;
    std::atomic<bool> m_stop{false};
    std::mutex m_open_lock;
    bool m_opened = false;  // the opener is done: m_source or m_open_error holds its outcome
    std::unique_ptr<vx::tool::IFrameSource> m_source;
    std::string m_open_error;
    double m_retry_at_ms = 0.0;
    double m_backoff_ms = 1000.0;

    // Feeding.
    bool m_registered = false;
    vx::tool::CInputDescription m_desc;
    std::unique_ptr<vx::tool::CFeed> m_feed;
    std::unique_ptr<vx::tool::CFeedPool> m_pool;
    std::int32_t m_epoch = -1;
    double m_epoch_start_ms = 0.0;
    bool m_stalled = false;
    vx::tool::CFeedStatus m_status;
    double m_rate_at_ms = 0.0;
    std::int64_t m_rate_frames = 0;
    std::int64_t m_rate_bytes = 0;
    double m_frame_rate = 0.0;
    std::int64_t m_bit_rate = 0;

    std::optional<CRecordingRun> m_continuous;
    std::optional<CRecordingRun> m_event_run;
    std::optional<CRecordingRun> m_retiring;  // the day before's, until the new day's first file has begun
    double m_retire_by_ms = 0.0;
    std::set<vexmora::FileId> m_ids;   // recordings begun and not yet stopped (and forgotten)
    double m_begin_retry_at_ms = 0.0;  // a recording that could not begin is tried again from then
    std::set<std::string> m_busy;      // relative paths begun and not ended

    std::string m_last_file;   // the file begun last, relative to the root
    CCameraMetrics m_counted;  // the counters of events and of the feeds already dropped
};

}  // namespace vx::service
