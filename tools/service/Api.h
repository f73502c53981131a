// The service's HTTP API (cpp-httplib): the routes, their checks and the security around them. Listens on
// loopback unless configured otherwise; a token, when set, is asked of every request but the status page's
// own HTML as "Authorization: Bearer <token>" and compared in constant time. Requests from web pages of
// another origin (an Origin header other than the service's own) are refused, and so, without a token, are
// requests naming another host (a DNS name rebound to loopback). Every refusal is
// a 4xx with a one-line JSON reason; bodies and headers are bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/service/EventHub.h"

namespace httplib {
class Server;
}

namespace vx::service {

struct CReply {
    int m_status = 200;
    std::string m_json;
};

// A reply of {"error": reason}.
CReply ErrorReply(int status, const std::string& reason);

struct CRecordingQuery {
    std::string m_camera;                // empty: every camera
    std::optional<std::int64_t> m_from;  // unix seconds; files that end at or after it
    std::optional<std::int64_t> m_to;    // files that begin at or before it
};

struct CTriggerRequest {
    std::int32_t m_pre = -1;  // -1: not given
    std::int32_t m_post = -1;
    std::int32_t m_max_file = -1;
};

// What the routes ask of the service; called on the API's threads.
class IApiHandler {
public:
    virtual ~IApiHandler() = default;
    virtual CReply Cameras() = 0;
    virtual CReply Trigger(const std::string& camera, const CTriggerRequest& request) = 0;
    virtual CReply Recordings(const CRecordingQuery& query) = 0;
    virtual CReply StopRecording(std::int32_t id) = 0;
    virtual CReply Reload() = 0;
    // GET /metrics: the page in the text exposition format; none: 503.
    virtual std::optional<std::string> Metrics() { return std::nullopt; }
    // GET /api/v1/storage: the storage root's space and retention.
    virtual CReply Storage() { return ErrorReply(404, "no such endpoint"); }
};

// The trigger's body: empty, or a JSON object of "pre", "post", "max_file". An error reason, or empty.
std::string ParseTriggerBody(const std::string& body, CTriggerRequest* request);
// "1767225600", "2027-01-03", "2027-01-03T10:00", "2027-01-03T10:00:00" (local time).
std::optional<std::int64_t> ParseTimeParam(const std::string& text);
// Constant-time equality of two secrets: the time taken depends only on the length of the given one.
bool SecretsEqual(const std::string& expected, const std::string& given);

struct CApiOptions {
    std::string m_host = "127.0.0.1";
    int m_port = 0;
    std::string m_token;  // empty: none asked for (loopback only)
};

class CApiServer {
public:
    CApiServer(CApiOptions options, IApiHandler& handler, CEventHub& hub);
    ~CApiServer();  // Stop()
    CApiServer(const CApiServer&) = delete;
    CApiServer& operator=(const CApiServer&) = delete;

    // Binds and begins serving on a thread of its own. false (error says why) when it cannot listen.
    bool Start(std::string* error);
    int Port() const { return m_port; }
    void Stop();

private:
    void Routes();

    CApiOptions m_options;
    IApiHandler& m_handler;
    CEventHub& m_hub;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace vx::service
