/*
 * Records every configured camera for as long as the process runs, with all work on the cameras
 * done by the one thread that runs Run. That thread sleeps in m_queue until a file event, posted
 * API work or the next look at the cameras is due. API calls come in on other threads: those that
 * need a camera post a lambda to the queue and wait for it, the rest read copies kept under small
 * locks or go to the disk themselves. Retention has its own thread, which gets copied inputs from
 * the owner and never touches m_cameras. New code must keep to this split, since m_cameras has no
 * lock.
 */
#include "tools/service/Service.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "tools/repair/RepairCommand.h"
#include "tools/report/Reporter.h"
#include "tools/service/Layout.h"
#include "tools/service/Notify.h"
#include "tools/service/Retention.h"
#include "tools/service/StoredFiles.h"

namespace vx::service {

namespace {

using nlohmann::json;

constexpr std::uint32_t kOwnerWaitMs = 10000;  // an API call waits this long for the owner's thread
constexpr std::uint32_t kFirstFileMs = 3000;   // a trigger's answer waits this long for its first file
constexpr double kFollowMs = 50.0;             // how often the cameras are looked at (stalls, midnight, ends)
constexpr std::size_t kListLimit = 100000;     // files in one answer

std::string Addressed(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

// One lock serves both streams, so lines from different threads do not mix even when stdout and
// stderr go to the same place. std::endl flushes, so a line is out before the call returns.
void CLog::Line(const std::string& text) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_out << "vexmora-recorder: " << text << std::endl;
}

void CLog::Error(const std::string& text) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_err << "vexmora-recorder: " << text << std::endl;
}

// The caller tells failure by the empty result, and *error is written only then. An empty file
// fails at getline and counts as unreadable; a blank first line is read but then fails the length
// check, whatever follows it.
std::string ReadToken(const std::string& path, std::string* error) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *error = "cannot read the token file " + path;
        return {};
    }
    // The carriage return is in the set so that a file with CRLF line ends gives the same token as
    // one with LF.
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    // For two spaces, "abc" and a space, first is 2 and last is 4, so 3 characters are taken. A
    // line of white space only has no first, and substr must not be called with npos.
    std::string token = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (token.size() < 16) *error = "the token in " + path + " is shorter than 16 characters";
    return token.size() < 16 ? std::string() : token;
}

// The recorder's callback uses m_queue, which works because the header declares m_queue before
// m_recorder: members are built in the order of declaration, not of this list.
CService::CService(CServiceConfig config, CLog& log, std::function<int()> stopSignal, std::function<bool()> hangup)
    : m_config(std::move(config)),
      m_log(log),
      m_stop_signal(std::move(stopSignal)),
      m_hangup(std::move(hangup)),
      m_recorder([this] { m_queue.Wake(); }) {
    m_env = std::make_unique<CCameraEnv>(CCameraEnv{m_recorder, m_clock, m_config.m_root,
                                                    [this](const std::string& j) { Publish(j); },
                                                    [this](const std::string& l) { m_log.Line(l); }});
    m_env->m_first_files = &m_first_files;
    // Each event is offered to the cameras in turn until one claims the file by returning true.
    // The handlers walk m_cameras without a lock, so they must run on the owner's thread, where
    // Run pumps the events.
    m_recorder.SetEvents({[this](vexmora::FileId id, const std::string& path) {
                              for (auto& [name, camera] : m_cameras) {
                                  if (camera->OnBegin(id, path)) return;
                              }
                          },
                          [this](vexmora::FileId id, const std::string& path) {
                              for (auto& [name, camera] : m_cameras) {
                                  if (!camera->OnEnd(id, path)) continue;
                                  // Counted at the end of a file, not at its beginning, and only
                                  // when a camera has claimed it.
                                  ++m_storage.m_files_written;
                                  return;
                              }
                          }});
    m_start_time = static_cast<double>(std::time(nullptr));
}

// Must also work when Run returned early, with no API server and no retention thread. After a full
// Run most of these steps find their work done, but the retention thread is joined only here. The
// queue and the first-file wait are closed before the API is stopped, because its threads may be
// waiting in either.
CService::~CService() {
    m_queue.Close();
    m_first_files.Close();
    if (m_api) m_api->Stop();
    m_cameras.clear();
    {
        // The flag is set under the lock so that the loop cannot test it, miss the notification
        // and then sleep, which would leave the join below waiting forever. A pass already under
        // way is finished first.
        const std::lock_guard<std::mutex> hold(m_retention_lock);
        m_retention_stop = true;
    }
    m_retention_wake.notify_all();
    if (m_retention.joinable()) m_retention.join();
}

// Called from the owner's thread and from the retention thread, so everything it uses has to
// accept calls from both.
void CService::Publish(const std::string& event) {
    m_hub.Publish(event);
    m_log.Line(event);
}

std::vector<std::string> CService::CameraNames() {
    const std::lock_guard<std::mutex> hold(m_names_lock);
    return m_names;
}

// Runs before the camera object exists, so the new camera has not begun a file here yet. A camera
// without a folder has nothing to repair and returns at once.
void CService::RepairCamera(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(m_env->m_root) / name;
    std::error_code ec;
    // Links are skipped here and for the day folders below, so that a repair stays inside the
    // storage root.
    if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) return;
    std::vector<std::string> days;
    // The error_code forms end the walk on a failure instead of throwing; the days found up to
    // then are still repaired.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsDayName(it->path().filename().string()) && !it->is_symlink(ec) && it->is_directory(ec)) {
            days.push_back(it->path().string());
        }
    }
    // A directory is listed in no particular order; sorting gives the repairs and their log lines
    // a fixed one.
    std::sort(days.begin(), days.end());
    std::ostringstream out;
    std::ostringstream err;
    for (const std::string& day : days) {
        // Only a day that holds at least one .tmp file is handed to the repair, which spares the
        // start a pass over every finished day.
        bool any = false;
        for (fs::directory_iterator it(day, ec), end; !ec && it != end; it.increment(ec)) {
            any = any || it->path().extension() == ".tmp";
        }
        if (!any) continue;
        vx::tool::CReporter reporter(out, err, false, false, m_env->m_root);
        // The result only changes the wording of the log line: the camera is started even if some
        // files could not be repaired.
        const int rc = vx::tool::RunRepair(day, reporter);
        m_log.Line("repaired the temporary files of " + fs::relative(day, m_env->m_root, ec).string() +
                   (rc == 0 ? "" : " (some could not be repaired)"));
    }
    // The repair writes to streams, not to the log, so its text is split here to give every line
    // the log's prefix. All normal output comes before all error output, whatever the order in
    // time.
    std::istringstream lines(out.str() + err.str());
    for (std::string line; std::getline(lines, line);) m_log.Line("repair: " + line);
}

// Every camera object takes a new stream number, also one restarted under its old name, so no
// number is used twice in a run.
void CService::AddCamera(const CCameraConfig& config) {
    RepairCamera(config.m_name);
    m_cameras[config.m_name] = std::make_unique<CCamera>(config, m_next_stream++, *m_env);
}

// Has to follow every change to the set of cameras, or the API's threads go on answering from the
// old names.
void CService::UpdateNames() {
    const std::lock_guard<std::mutex> hold(m_names_lock);
    m_names.clear();
    for (const auto& [name, camera] : m_cameras) m_names.push_back(name);
}

// Everything that can refuse the start comes before the retention thread and the loop. A token
// file that gives no token ends the start, because an empty m_token means an API without a token.
int CService::Run() {
    std::error_code ec;
    // The error is not looked at: CheckStorage below decides whether the root can be used.
    std::filesystem::create_directories(m_config.m_root, ec);
    if (!m_recorder.Ok()) {
        m_log.Error("the recorder could not start");
        return kExitFailed;
    }
    if (const vexmora::Result storage = m_recorder.CheckStorage(m_config.m_root); storage != vexmora::Result::Ok) {
        m_log.Error("storage root " + m_config.m_root + " refused: " + vexmora::Text(storage));
        return kExitFailed;
    }
    CApiOptions api{m_config.m_listen_host, m_config.m_listen_port, {}};
    if (!m_config.m_token_file.empty()) {
        std::string error;
        api.m_token = ReadToken(m_config.m_token_file, &error);
        if (api.m_token.empty()) {
            m_log.Error(m_config.m_path + ": api.token_file: " + error);
            return kExitConfig;
        }
    }
    // Cameras, names and status are in place before the API starts, so that its first request
    // already finds them.
    for (const CCameraConfig& c : m_config.m_cameras) AddCamera(c);
    UpdateNames();
    PublishStatus();
    m_api = std::make_unique<CApiServer>(api, *this, m_hub);
    std::string error;
    if (!m_api->Start(&error)) {
        m_log.Error(error);
        return kExitFailed;
    }
    m_log.Line("API on http://" + Addressed(m_config.m_listen_host, m_api->Port()) + "/api/v1/" +
               (api.m_token.empty() ? "" : " (bearer token required)"));
    m_retention_config = m_config.m_retention;
    m_retention = std::thread([this] { RetentionLoop(); });
    // One wait for both: the recorder wakes it when it has queued a file event, an API call when it posts
    // work, and the cameras are looked at every kFollowMs.
    double nextFollow = 0.0;
    while (m_stop_signal() == 0) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on waits of 0. The max
        // keeps a time already past, say -4 ms, from turning into a huge unsigned wait.
        m_queue.Wait(static_cast<std::uint32_t>(std::max(0.0, std::ceil(nextFollow - m_clock.NowMs()))));
        // File events go first, so that an API call run just after them sees the cameras with
        // those files already begun or ended.
        m_recorder.PumpEvents(0);
        m_queue.RunPending();
        if (m_clock.NowMs() < nextFollow) continue;
        // Counted from now, not from the time that was due, so a long step is not followed by a
        // burst of looks to catch up.
        nextFollow = m_clock.NowMs() + kFollowMs;
        FollowCameras();
    }
    NotifyManager("STOPPING=1");
    m_log.Line("stopping: every file is ended");
    // The order matters: the queue and the first-file wait are closed before the API is stopped,
    // since its calls may be waiting there, and the API is stopped before the cameras are.
    m_queue.Close();
    m_first_files.Close();
    m_api->Stop();
    for (auto& [name, camera] : m_cameras) camera->Stop();
    // The cameras stay in the map for this pump, because the event handlers look there for the one
    // a file belongs to.
    m_recorder.PumpEvents(0);
    m_recorder.Stop();
    m_cameras.clear();
    m_log.Line("stopped");
    return kExitOk;
}

// A reload comes before retention, so that the pass gets the new cameras and limits, and the
// status is published last, so that it shows the result of all the steps.
void CService::FollowCameras() {
    for (auto& [name, camera] : m_cameras) camera->Follow();
    if (m_hangup()) ReloadNow();
    RetentionDue();
    FollowReadiness();
    PublishStatus();
}

// Builds a new list and swaps the pointer, never changing a published list: a reader that took the
// old one can finish with it. The lock is held for the swap only.
void CService::PublishStatus() {
    auto list = std::make_shared<std::vector<CCameraStatus>>();
    list->reserve(m_cameras.size());
    for (const auto& [name, camera] : m_cameras) list->push_back(camera->Status());
    const std::lock_guard<std::mutex> hold(m_status_lock);
    m_status = std::move(list);
}

// One camera not yet opened holds the message back; with no cameras at all it is sent at the first
// look.
void CService::FollowReadiness() {
    if (m_ready) return;
    for (const auto& [name, camera] : m_cameras) {
        if (!camera->Opened()) return;
    }
    m_ready = true;
    NotifyManager("READY=1\nSTATUS=recording " + std::to_string(m_cameras.size()) + " cameras");
    m_log.Line("ready: " + std::to_string(m_cameras.size()) + " cameras opened");
}

CReply CService::Cameras() {
    std::shared_ptr<const std::vector<CCameraStatus>> status;
    {
        const std::lock_guard<std::mutex> hold(m_status_lock);
        status = m_status;
    }
    json list = json::array();
    if (status) {
        for (const CCameraStatus& s : *status) list.push_back(StatusJson(s));
    }
    return {200, json{{"cameras", list}}.dump()};
}

// The lookup happens inside the posted lambda because only the owner may touch m_cameras. With
// both waits used up, a call can hold its API thread for about 10 + 3 = 13 seconds.
CReply CService::Trigger(const std::string& name, const CTriggerRequest& request) {
    std::optional<CTriggerOutcome> outcome;
    const bool ran = m_queue.Run(
        [&] {
            const auto it = m_cameras.find(name);
            if (it == m_cameras.end()) {
                outcome.emplace();
                outcome->m_status = 404;
                outcome->m_error = "no camera named " + name;
                return;
            }
            outcome = it->second->Trigger({request.m_pre, request.m_post, request.m_max_file});
            PublishStatus();
        },
        kOwnerWaitMs);
    if (!ran || !outcome) return ErrorReply(503, "the service is busy or stopping");
    // A recording just begun names its first file once the record thread has begun it: waited for here, so
    // that the owner's thread goes on meanwhile.
    if (outcome->m_error.empty() && outcome->m_file.empty()) {
        outcome->m_file = m_first_files.Wait(outcome->m_recording, kFirstFileMs);
    }
    return {outcome->m_status, TriggerAnswer(*outcome)};
}

// The reply starts as 503 and stays so if the owner never gets to the lambda. The caller gives no
// camera, so each is asked until one knows the id.
CReply CService::StopRecording(std::int32_t id) {
    CReply reply = ErrorReply(503, "the service is busy or stopping");
    m_queue.Run(
        [&] {
            for (auto& [name, camera] : m_cameras) {
                if (camera->StopRecording(id)) {
                    reply = {200, json{{"stopped", id}, {"camera", name}}.dump()};
                    PublishStatus();
                    return;
                }
            }
            reply = ErrorReply(404, "no event recording has id " + std::to_string(id));
        },
        kOwnerWaitMs);
    return reply;
}

// Only the cameras' figures need the owner; disk space and counters are read on the calling
// thread. No answer in time gives nullopt, not a text that lacks the cameras.
std::optional<std::string> CService::Metrics() {
    std::vector<CCameraMetrics> cameras;
    const bool answered = m_queue.Run(
        [&] {
            for (const auto& [name, camera] : m_cameras) cameras.push_back(camera->Metrics());
        },
        kOwnerWaitMs);
    if (!answered) return std::nullopt;
    CStorageMetrics storage;
    storage.m_root = m_env->m_root;
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(m_env->m_root, ec);
    if (!ec) {
        storage.m_capacity_bytes = space.capacity;
        storage.m_free_bytes = space.available;
    }
    // The counters are written by other threads and loaded one by one, so files and bytes may be a
    // deletion apart.
    storage.m_files_written = m_storage.m_files_written.load();
    storage.m_retention_files = m_storage.m_retention_files.load();
    storage.m_retention_bytes = m_storage.m_retention_bytes.load();
    return MetricsText(cameras, storage, ReadProcessMetrics(m_start_time));
}

// Does not wait for the owner. A disk that cannot be asked shows as 0 bytes free and 0 in size,
// and a limit that is not set as null.
CReply CService::Storage() {
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(m_env->m_root, ec);
    CRetentionConfig r;
    {
        const std::lock_guard<std::mutex> hold(m_retention_lock);
        r = m_retention_config;
    }
    json retention{{"min_free_bytes", r.m_min_free_bytes},
                   {"min_free_percent", r.m_min_free_percent},
                   {"max_age_seconds", r.m_max_age_seconds ? json(*r.m_max_age_seconds) : json(nullptr)},
                   {"max_size_per_camera", r.m_max_camera_bytes ? json(*r.m_max_camera_bytes) : json(nullptr)}};
    return {200, json{{"root", m_env->m_root},
                      {"free_bytes", ec ? 0 : space.available},
                      {"size_bytes", ec ? 0 : space.capacity},
                      {"retention", retention}}
                     .dump()};
}

CReply CService::Recordings(const CRecordingQuery& q) {
    std::vector<std::string> names = CameraNames();
    if (!q.m_camera.empty()) {
        if (std::find(names.begin(), names.end(), q.m_camera) == names.end()) {
            return ErrorReply(404, "no camera named " + q.m_camera);
        }
        names = {q.m_camera};
    }
    json list = json::array();
    for (const CStoredFile& f : ListStoredFiles(m_env->m_root, names, true)) {
        // Keeps files that overlap the range, both ends included: for 100 to 200, a file of 50 to
        // 100 is kept and one of 50 to 99 is not.
        if ((q.m_from && f.m_end < *q.m_from) || (q.m_to && f.m_begin > *q.m_to)) continue;
        if (list.size() >= kListLimit) break;
        list.push_back({{"camera", f.m_camera},
                        {"file", f.RelativePath()},
                        {"begin", IsoTime(f.m_begin)},
                        {"end", IsoTime(f.m_end)},
                        {"begin_unix", f.m_begin},
                        {"end_unix", f.m_end},
                        {"frames", f.m_frames},
                        {"seconds", f.m_seconds},
                        {"bytes", f.m_bytes}});
    }
    return {200, json{{"recordings", list}}.dump()};
}

CReply CService::Reload() {
    CReply reply = ErrorReply(503, "the service is busy or stopping");
    m_queue.Run(
        [&] {
            reply = ReloadNow();
            PublishStatus();
        },
        kOwnerWaitMs);
    return reply;
}

// READY=1 is sent after a refused reload too, because the old configuration goes on being served
// and the manager must not be left at RELOADING=1.
CReply CService::ReloadNow() {
    NotifyManager("RELOADING=1");
    CReply reply = ReloadCameras();
    NotifyManager("READY=1\nSTATUS=recording " + std::to_string(m_cameras.size()) + " cameras");
    return reply;
}

// All checks come before the first change, so a refusal leaves every camera as it was. With a, b
// and c running and a new file holding a unchanged, b changed and d, c is removed, b restarted, d
// added, and a records on without a gap.
CReply CService::ReloadCameras() {
    CConfigResult next = LoadConfigFile(m_config.m_path);
    auto refuse = [&](int status, const std::string& why) {
        m_log.Error("reload: the running configuration is kept: " + why);
        Publish(json{{"type", "reload_failed"}, {"reason", why}}.dump());
        return ErrorReply(status, why);
    };
    if (!next.m_config) return refuse(422, next.m_error);
    const CServiceConfig& n = *next.m_config;
    // The recorder's root and the API's address and token were set up once in the constructor and
    // Run, so a change to them cannot be taken over here.
    if (n.m_root != m_config.m_root || n.m_listen_host != m_config.m_listen_host ||
        n.m_listen_port != m_config.m_listen_port || n.m_token_file != m_config.m_token_file) {
        return refuse(409, "storage and api change only with a restart");
    }
    json added = json::array();
    json removed = json::array();
    json restarted = json::array();
    std::set<std::string> wanted;
    for (const CCameraConfig& c : n.m_cameras) wanted.insert(c.m_name);
    for (auto it = m_cameras.begin(); it != m_cameras.end();) {
        if (wanted.count(it->first) == 0) {
            removed.push_back(it->first);
            it->second->Stop();
            // erase returns the next iterator; the erased one may not be advanced.
            it = m_cameras.erase(it);
        } else {
            ++it;
        }
    }
    for (const CCameraConfig& c : n.m_cameras) {
        const auto it = m_cameras.find(c.m_name);
        if (it != m_cameras.end() && it->second->Config() == c) continue;
        (it == m_cameras.end() ? added : restarted).push_back(c.m_name);
        if (it != m_cameras.end()) {
            it->second->Stop();
            m_cameras.erase(it);
        }
        AddCamera(c);
    }
    UpdateNames();
    // Replaced only after the cameras, and as a whole, so that the next reload compares with what
    // is now running.
    m_config = n;
    {
        const std::lock_guard<std::mutex> hold(m_retention_lock);
        m_retention_config = n.m_retention;
    }
    json event{{"type", "reload"}, {"added", added}, {"removed", removed}, {"restarted", restarted}};
    Publish(event.dump());
    return {200, event.dump()};
}

// The due time starts at 0, so the first look at the cameras already asks for a pass.
void CService::RetentionDue() {
    const double now = m_clock.NowMs();
    if (now < m_next_retention_ms) return;
    std::set<std::string> busy;
    for (const auto& [name, camera] : m_cameras) camera->AddBusy(busy);
    {
        const std::lock_guard<std::mutex> hold(m_retention_lock);
        // Counted from the handover, not from the end of the pass: an interval of 300 s handed
        // over at 5000 ms is due again at 305000 ms.
        m_next_retention_ms = now + m_retention_config.m_interval_seconds * 1000.0;
        m_retention_busy = std::move(busy);
        m_retention_cameras.clear();
        for (const auto& [name, camera] : m_cameras) m_retention_cameras.push_back(name);
        // A flag, not a queue: if the last pass is still running, the newest inputs replace the
        // waiting ones and a single pass follows.
        m_retention_due = true;
    }
    m_retention_wake.notify_one();
}

// Copies the inputs and lets go of the lock before the pass, so that slow disk work holds up
// neither the owner nor Storage.
void CService::RetentionLoop() {
    for (;;) {
        CRetentionConfig config;
        std::vector<std::string> cameras;
        std::set<std::string> busy;
        {
            std::unique_lock<std::mutex> hold(m_retention_lock);
            // The condition covers both a wake without cause and a notification that came while a
            // pass was running. Stop is tested first, so a pass still waiting is dropped at the
            // end.
            m_retention_wake.wait(hold, [&] { return m_retention_due || m_retention_stop; });
            if (m_retention_stop) return;
            m_retention_due = false;
            config = m_retention_config;
            cameras = m_retention_cameras;
            busy = m_retention_busy;
        }
        RetentionPass(config, cameras, busy);
    }
}

void CService::RetentionPass(const CRetentionConfig& config, const std::vector<std::string>& cameras,
                             const std::set<std::string>& busy) {
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(m_env->m_root, ec);
    // Without the disk's figures nothing is planned or deleted; the next interval tries again.
    if (ec) return;
    const std::vector<CStoredFile> files = ListStoredFiles(m_env->m_root, cameras, false);
    const std::vector<CRetentionPick> picks =
        PlanRetention(config, files, {space.capacity, space.available}, std::time(nullptr), busy);
    for (const CRetentionPick& p : picks) {
        // The picks hold indexes into this very list, so it must not be sorted or changed between
        // planning and removal.
        const CStoredFile& f = files[p.m_index];
        std::string why;
        // Each file stands alone: one that is refused is logged and the loop goes on, and only a
        // file really removed is counted and published.
        const ERemoveResult r = RemoveStoredFile(m_env->m_root, f, &why);
        if (r == ERemoveResult::kRemoved) {
            ++m_storage.m_retention_files;
            m_storage.m_retention_bytes += static_cast<std::int64_t>(f.m_bytes);
            Publish(json{{"type", "retention_delete"},
                         {"camera", f.m_camera},
                         {"file", f.RelativePath()},
                         {"bytes", f.m_bytes},
                         {"reason", p.m_reason},
                         {"time", IsoTime(std::time(nullptr))}}
                        .dump());
        } else if (r == ERemoveResult::kRefused) {
            m_log.Error("retention: left " + f.RelativePath() + " alone: " + why);
        }
    }
}

}  // namespace vx::service
