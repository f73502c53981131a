// The recorder service's configuration: one YAML file of the storage root, the API's address, retention and
// the cameras. A file that does not hold exactly what is described here is refused whole, with the file,
// line and key of the first fault in one message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::service {

enum class ECameraMode { Continuous, Events };

struct CCameraConfig {
    std::string m_name;  // a folder name: letters, digits, '.', '_', '-'
    std::string m_url;   // a file or URL; may hold credentials, never shown (see MaskCredentials)
    ECameraMode m_mode = ECameraMode::Events;
    std::int32_t m_pre_seconds = 5;         // buffered at all times
    std::int32_t m_file_seconds = 300;      // longest file
    std::int32_t m_post_seconds = 10;       // events: how long a recording runs on after its last trigger
    bool m_loop = false;                    // a file input starts over at its end
    std::string m_rtsp_client = "builtin";  // RTSP over TCP: the tool's own client, or "libavformat"

    bool operator==(const CCameraConfig& other) const;
    bool operator!=(const CCameraConfig& other) const { return !(*this == other); }
};

struct CRetentionConfig {
    std::uint64_t m_min_free_bytes = 0;               // 0: no byte floor
    double m_min_free_percent = 0.0;                  // 0: no percent floor
    std::optional<std::int64_t> m_max_age_seconds;    // of a finished file, by its day and time
    std::optional<std::uint64_t> m_max_camera_bytes;  // the finished files of one camera
    std::int32_t m_interval_seconds = 10;             // how often the storage is looked at
};

struct CServiceConfig {
    std::string m_path;  // the file it was read from
    std::string m_root;  // absolute storage root
    std::string m_listen_host = "127.0.0.1";
    std::int32_t m_listen_port = 8080;  // 0: any free port (said at start)
    std::string m_token_file;           // required unless listening on a loopback address
    CRetentionConfig m_retention;
    std::vector<CCameraConfig> m_cameras;
};

struct CConfigResult {
    std::optional<CServiceConfig> m_config;
    std::string m_error;  // "<file>:<line>: <key>: <reason>" when m_config is empty
};

CConfigResult LoadConfigFile(const std::string& path);
// The same from text; `file` names it in messages.
CConfigResult ParseConfig(const std::string& text, const std::string& file);

// A camera name the service may use as a folder name: 1 to 64 of letters, digits, '.', '_', '-', and not
// "." or "..".
bool IsCameraName(const std::string& name);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

// "1048576", "512MiB", "2GB", "10%": bytes or a percent of the disk. false on anything else.
bool ParseSize(const std::string& text, std::uint64_t* bytes, double* percent);
// "90", "30s", "15m", "12h", "7d": seconds. false on anything else.
bool ParseDuration(const std::string& text, std::int64_t* seconds);

}  // namespace vx::service
