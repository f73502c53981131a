// The recorder service: its configuration, the recorder and its cameras on the owner's thread (the one that
// runs Run), the API on threads of its own, retention on one more. Stops cleanly on SIGTERM and SIGINT and
// re-reads its configuration on SIGHUP or POST /api/v1/reload.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/feed/VexmoraRecorder.h"
#include "tools/input/Clock.h"
#include "tools/service/Api.h"
#include "tools/service/Camera.h"
#include "tools/service/Config.h"
#include "tools/service/EventHub.h"
#include "tools/service/FirstFiles.h"
#include "tools/service/Metrics.h"
#include "tools/service/OwnerQueue.h"

namespace vx::service {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the storage, the recorder or the API could not be used
constexpr int kExitConfig = 2;  // the configuration (or its token file) was refused

// The service's output: lines to stdout, faults to stderr, from any thread.
class CLog {
public:
    CLog(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void Line(const std::string& text);
    void Error(const std::string& text);

private:
    std::mutex m_lock;
    std::ostream& m_out;
    std::ostream& m_err;
};

// The token in a token file: its first line, without surrounding white space. Empty with *error set when
// the file cannot be read or holds none.
std::string ReadToken(const std::string& path, std::string* error);

class CService final : public IApiHandler {
public:
    // stopSignal: 0 while the service is to go on; hangup: true once each time a reload is asked for.
    CService(CServiceConfig config, CLog& log, std::function<int()> stopSignal, std::function<bool()> hangup);
    ~CService() override;
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    // Repairs, starts the API and the cameras, and serves until a stop signal. Returns the exit code.
    int Run();

    CReply Cameras() override;
    CReply Trigger(const std::string& camera, const CTriggerRequest& request) override;
    CReply Recordings(const CRecordingQuery& query) override;
    CReply StopRecording(std::int32_t id) override;
    CReply Reload() override;
    std::optional<std::string> Metrics() override;
    CReply Storage() override;

private:
    void RepairCamera(const std::string& name);
    void AddCamera(const CCameraConfig& config);
    void UpdateNames();
    CReply ReloadNow();
    CReply ReloadCameras();
    void Publish(const std::string& json);
    void RetentionDue();
    void RetentionLoop();
    void RetentionPass(const CRetentionConfig& config, const std::vector<std::string>& cameras,
                       const std::set<std::string>& busy);
    std::vector<std::string> CameraNames();
    void FollowReadiness();
    void FollowCameras();
    void PublishStatus();

    CServiceConfig m_config;
    CLog& m_log;
    std::function<int()> m_stop_signal;
    std::function<bool()> m_hangup;
    vx::tool::CSteadyClock m_clock;
    CEventHub m_hub;
    COwnerQueue m_queue;
    CFirstFiles m_first_files;
    vx::tool::CVexmoraRecorder m_recorder;  // its owner is the thread that constructs the service
    std::unique_ptr<CCameraEnv> m_env;
    std::map<std::string, std::unique_ptr<CCamera>> m_cameras;
    vexmora::StreamId m_next_stream = 1;
    std::unique_ptr<CApiServer> m_api;
    bool m_ready = false;  // the manager has been told so
    CStorageCounters m_storage;
    double m_start_time = 0.0;  // unix seconds

    // Retention, on its own thread: the owner hands it a pass's inputs.
    std::mutex m_retention_lock;
    std::condition_variable m_retention_wake;
    bool m_retention_due = false;
    bool m_retention_stop = false;
    CRetentionConfig m_retention_config;
    std::vector<std::string> m_retention_cameras;
    std::set<std::string> m_retention_busy;
    std::thread m_retention;
    double m_next_retention_ms = 0.0;

    std::mutex m_names_lock;  // m_names: the cameras, for the API's threads
    std::vector<std::string> m_names;

    // The cameras' state as the owner last published it, for GET /api/v1/cameras without a wait for the
    // owner: at every look at the cameras and inside every API call that changes them, before its answer.
    std::mutex m_status_lock;
    std::shared_ptr<const std::vector<CCameraStatus>> m_status;
};

}  // namespace vx::service
