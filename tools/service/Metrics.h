// The service's figures for Prometheus (GET /metrics, the text exposition format written by prometheus-cpp):
// per camera the frames and bytes taken in, frames the recorder refused, stalls, losses, reconnects, its
// state and buffered seconds; per storage root its space, files written and files deleted by retention; the
// process's CPU time and memory. Counters count from the service's start.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vx::tool {
struct CFeedStatus;
}

namespace vx::service {

// What one camera has seen since the service started (across its reconnects and feeds).
struct CCameraMetrics {
    std::string m_name;
    std::string m_state;  // connecting, buffering, recording, stalled, lost
    double m_buffered_seconds = 0.0;
    std::int64_t m_video_frames = 0;
    std::int64_t m_audio_frames = 0;
    std::int64_t m_video_bytes = 0;
    std::int64_t m_audio_bytes = 0;
    std::map<std::string, std::int64_t> m_refused;  // frame pushes refused, by the recorder's reason
    std::int64_t m_stalls = 0;
    std::int64_t m_losses = 0;
    std::int64_t m_reconnects = 0;
    std::int64_t m_recordings = 0;  // recordings begun (continuous and events)
    bool m_recording = false;
};

// Adds a feed's frames, bytes and refusals to into's.
void AddFeedFigures(const vx::tool::CFeedStatus& feed, CCameraMetrics& into);

// What the storage root has seen; its counters are bumped from any thread.
struct CStorageCounters {
    std::atomic<std::int64_t> m_files_written{0};
    std::atomic<std::int64_t> m_retention_files{0};
    std::atomic<std::int64_t> m_retention_bytes{0};
};

struct CStorageMetrics {
    std::string m_root;
    std::uint64_t m_capacity_bytes = 0;
    std::uint64_t m_free_bytes = 0;
    std::int64_t m_files_written = 0;
    std::int64_t m_retention_files = 0;
    std::int64_t m_retention_bytes = 0;
};

// The process's own figures, read from /proc/self (Linux) and the C library.
struct CProcessMetrics {
    double m_cpu_seconds = 0.0;
    std::int64_t m_resident_bytes = 0;
    std::int64_t m_virtual_bytes = 0;
    std::int64_t m_open_fds = 0;
    double m_start_time_seconds = 0.0;  // unix time
};
CProcessMetrics ReadProcessMetrics(double startTimeSeconds);

// The whole page, in the text exposition format (version 0.0.4).
std::string MetricsText(const std::vector<CCameraMetrics>& cameras, const CStorageMetrics& storage,
                        const CProcessMetrics& process);
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace vx::service
