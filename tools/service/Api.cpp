/*
 * Serves the service's HTTP interface from a cpp-httplib server that listens on a thread of its
 * own. Start sets the limits and routes and binds before that thread begins; Stop ends it again. A
 * request passes Admit first, then a route function checks its path, query or body, calls the
 * IApiHandler and sends the CReply it gets. Refusals, including those httplib raises itself, take
 * the JSON form of ErrorReply. Event streams leave this one-shot path: each stays open and is fed
 * from the CEventHub until one side closes.
 */
#include "tools/service/Api.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "tools/service/Config.h"
#include "tools/service/Layout.h"
#include "tools/service/Metrics.h"
#include "tools/service/StatusPage.h"

namespace vx::service {

namespace {

using nlohmann::json;

constexpr std::size_t kBodyLimit = 4096;                            // a trigger's body is a few numbers
constexpr std::size_t kHeaderLimit = 64;                            // headers of one request
constexpr std::size_t kApiThreads = CEventHub::kListenerLimit + 8;  // event streams never take them all
constexpr std::uint32_t kKeepAliveMs = 15000;                       // an idle event stream says it is alive this often

void Send(httplib::Response& res, const CReply& reply) {
    res.status = reply.m_status;
    res.set_content(reply.m_json, "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& reason) { Send(res, ErrorReply(status, reason)); }

// Host: an address or localhost, with or without a port.
bool IsAddressHost(const std::string& host) {
    // A bracketed IPv6 address ends at its bracket, so its own colons are not taken for a port:
    // "[::1]:8080" gives "::1". A bracket left open is refused.
    std::string name = host;
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string::npos) return false;
        name = name.substr(1, close - 1);
        return !name.empty() && name.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    }
    // "localhost:8080" is cut to "localhost". Otherwise only digits and dots pass, so a DNS name
    // is refused for its letters and a missing Host for being empty.
    const auto colon = name.find(':');
    if (colon != std::string::npos) name = name.substr(0, colon);
    if (name == "localhost") return true;
    return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

// The status page's own requests: an Origin of this very host. A page of any other origin is refused.
bool SameOrigin(const httplib::Request& req) {
    // Host carries the port, so another port of the same machine is another origin: Host
    // "localhost:8080" does not match an Origin on localhost:3000. Without the test for an empty
    // Host, an Origin of just the scheme would match.
    const std::string host = req.get_header_value("Host");
    const std::string origin = req.get_header_value("Origin");
    return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

// Whether the request may go on to its route; when not, res holds the refusal.
bool Admit(const CApiOptions& options, const httplib::Request& req, httplib::Response& res) {
    if (req.headers.size() > kHeaderLimit) {
        Refuse(res, 431, "more than " + std::to_string(kHeaderLimit) + " headers");
        return false;
    }
    if (req.has_header("Origin") && !SameOrigin(req)) {
        Refuse(res, 403, "requests from web pages are refused (no cross-origin access)");
        return false;
    }
    // The page's HTML holds nothing of the service's: a browser loads it before it can send the token.
    const bool page = req.method == "GET" && req.path == "/";
    // The page skips the token but then falls to the Host check below, as does every request when
    // no token is set. With a token the Host is not looked at: a page behind a rebound name does
    // not have the token.
    if (!options.m_token.empty() && !page) {
        const std::string auth = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        const bool bearer = auth.compare(0, prefix.size(), prefix) == 0;
        // The prefix test must come first: substr throws when the header is shorter than the
        // prefix.
        if (!bearer || !SecretsEqual(options.m_token, auth.substr(prefix.size()))) {
            res.set_header("WWW-Authenticate", "Bearer");
            Refuse(res, 401, "a valid bearer token is required");
            return false;
        }
    } else if (!IsAddressHost(req.get_header_value("Host"))) {
        Refuse(res, 403, "the Host header must name an address");
        return false;
    }
    const std::string length = req.get_header_value("Content-Length");
    if (req.method == "POST" && length.empty() && !req.has_header("Transfer-Encoding")) {
        Refuse(res, 411, "a POST needs a Content-Length (an empty body is fine)");
        return false;
    }
    // Checked before the body is read: one is coming when a length above 0 or a chunked transfer is announced.
    const bool body =
        (!length.empty() && length.find_first_not_of('0') != std::string::npos) || req.has_header("Transfer-Encoding");
    // Only the beginning is compared, so "application/json; charset=utf-8" passes too. A plain
    // HTML form cannot send this type.
    if (body && req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        Refuse(res, 415, "a body must be application/json");
        return false;
    }
    return true;
}

// The type is tested first because get throws on a string or an object; 5.0 is no integer here and
// is refused. An unsigned number beyond the signed 64-bit range turns negative in get and so falls
// below the low bounds used here, which are 0 or more.
bool Whole(const json& v, std::int64_t low, std::int64_t high) {
    return v.is_number_integer() && v.get<std::int64_t>() >= low && v.get<std::int64_t>() <= high;
}

}  // namespace

// The JSON writer would escape a line break, but the reader would get it back on decoding, so
// breaks become spaces and the decoded reason is one line too.
CReply ErrorReply(int status, const std::string& reason) {
    std::string line = reason;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return {status, json{{"error", line}}.dump()};
}

// Values are stored as the keys are walked, so after an error the request may be partly filled and
// must be dropped: {"max_file": 60, "post": 0} stores 60 before post is refused. An empty body is
// no error and leaves each field at -1.
std::string ParseTriggerBody(const std::string& body, CTriggerRequest* request) {
    if (body.empty()) return {};
    // With false as its last argument, parse reports bad JSON as a discarded value instead of
    // throwing.
    const json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return "the body is not JSON";
    if (!j.is_object()) return "the body must be a JSON object";
    struct CField {
        const char* name;
        std::int32_t* target;
        std::int64_t low;
        std::int64_t high;
    };
    const CField fields[] = {{"pre", &request->m_pre, 0, 300},
                             {"post", &request->m_post, 1, 86400},
                             {"max_file", &request->m_max_file, 2, 86400}};
    for (const auto& [key, value] : j.items()) {
        const CField* field = nullptr;
        for (const CField& f : fields) {
            if (key == f.name) field = &f;
        }
        if (field == nullptr) return "unknown key " + json(key).dump() + " (pre, post and max_file are known)";
        // The field's bounds also make the narrowing to 32 bits below lossless; the largest is
        // 86400.
        if (!Whole(value, field->low, field->high)) {
            return key + " must be whole seconds from " + std::to_string(field->low) + " to " +
                   std::to_string(field->high);
        }
        *field->target = value.get<std::int32_t>();
    }
    return {};
}

std::optional<std::int64_t> ParseTimeParam(const std::string& text) {
    // Twelve digits at most keep stoll far from overflow. A date has dashes and goes on to the
    // scan below.
    if (!text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos) {
        return std::stoll(text);
    }
    std::tm parts{};
    int used = 0;
    // The %n count must be exactly 10, which demands leading zeros: "2027-1-3" is read in full but
    // uses 8 characters and is refused.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &used);
    if (n != 3 || used != 10) return std::nullopt;
    if (text.size() > 10) {
        int more = 0;
        // The first %n counts up to the minutes and the second overwrites it when seconds follow.
        // "T10:00" gives 6 and "T10:00:30" gives 9, so the total is 16 or 19 and must equal the
        // text's size. "T10:00:" stops at 6 with 7 characters there and is refused.
        const int m = std::sscanf(text.c_str() + 10, "T%2d:%2d%n:%2d%n", &parts.tm_hour, &parts.tm_min, &more,
                                  &parts.tm_sec, &more);
        if (m < 2 || static_cast<std::size_t>(10 + more) != text.size()) return std::nullopt;
    }
    // Checked while the month still counts from 1; second 60 is let through as a leap second.
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0. A negative
    // tm_isdst leaves it to the conversion whether summer time applies.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    const std::time_t t = LocalMakeTime(parts);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// Differences are gathered without an early exit, so the time does not tell where the first wrong
// byte is. The expected text is repeated to the given one's length: "abcabc" matches "abc" byte
// for byte and fails only because diff began at 1. An empty expected secret equals nothing.
bool SecretsEqual(const std::string& expected, const std::string& given) {
    // Every byte of the given text is looked at, against the expected one's bytes in turn.
    unsigned diff = expected.size() == given.size() ? 0u : 1u;
    const std::size_t n = expected.size();
    for (std::size_t i = 0; i < given.size(); ++i) {
        const auto e = n == 0 ? 0u : static_cast<unsigned char>(expected[i % n]);
        diff |= e ^ static_cast<unsigned char>(given[i]);
    }
    return diff == 0 && n != 0;
}

// The handler and the hub are kept as references and used until Stop has joined the thread, so
// both must outlive the server.
CApiServer::CApiServer(CApiOptions options, IApiHandler& handler, CEventHub& hub)
    : m_options(std::move(options)), m_handler(handler), m_hub(hub), m_server(std::make_unique<httplib::Server>()) {}

CApiServer::~CApiServer() { Stop(); }

bool CApiServer::Start(std::string* error) {
    // An open event stream occupies its pool thread until it ends, hence a pool eight larger than
    // the listener limit.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kApiThreads); };  // NOLINT: the server owns it
    m_server->set_payload_max_length(kBodyLimit);
    m_server->set_keep_alive_max_count(100);
    Routes();
    // Binding happens on the caller's thread, so a port in use is reported from Start. For port 0
    // the system picks one, and Port() then gives that number.
    if (m_options.m_port == 0) {
        m_port = m_server->bind_to_any_port(m_options.m_host);
    } else {
        m_port = m_server->bind_to_port(m_options.m_host, m_options.m_port) ? m_options.m_port : -1;
    }
    if (m_port <= 0) {
        *error = "cannot listen on " + m_options.m_host + ":" + std::to_string(m_options.m_port);
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

// The hub is closed first so that stream providers see their listener closed and return; the join
// waits for them. The joinable test lets the destructor call this after an earlier Stop.
void CApiServer::Stop() {
    m_hub.Close();
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

namespace {

std::string ErrorReason(int status) {
    switch (status) {
        case 404: return "no such endpoint";
        // The number repeats kBodyLimit in words; the two must change together.
        case 413: return "the body is larger than 4096 bytes";
        case 405: return "method not allowed";
        default: return "bad request";
    }
}

// The name is checked before the body, so a bad name is what gets reported when both are wrong.
void TriggerRoute(IApiHandler& handler, const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!IsCameraName(name)) return Refuse(res, 400, "not a camera name: letters, digits, '.', '_' or '-'");
    CTriggerRequest t;
    const std::string bad = ParseTriggerBody(req.body, &t);
    if (!bad.empty()) return Refuse(res, 400, bad);
    Send(res, handler.Trigger(name, t));
}

// Without parameters the query stays empty and asks for every camera and all times. A repeated
// parameter replaces the value before it.
void RecordingsRoute(IApiHandler& handler, const httplib::Request& req, httplib::Response& res) {
    CRecordingQuery q;
    for (const auto& [key, value] : req.params) {
        if (key == "camera") {
            if (!IsCameraName(value)) return Refuse(res, 400, "camera: not a camera name");
            q.m_camera = value;
        } else if (key == "from" || key == "to") {
            const auto t = ParseTimeParam(value);
            if (!t) return Refuse(res, 400, key + ": a time as unix seconds or YYYY-MM-DD[THH:MM[:SS]]");
            (key == "from" ? q.m_from : q.m_to) = t;
        } else {
            // Refused rather than ignored, so that a misspelt filter does not quietly return more
            // than was asked for.
            return Refuse(res, 400, "unknown parameter " + key + " (camera, from and to are known)");
        }
    }
    Send(res, handler.Recordings(q));
}

void StopRoute(IApiHandler& handler, const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    // The length test precedes stoll: ten digits fit 64 bits but not always the 32 of an id, so
    // 2147483647 passes and 2147483648 is refused.
    if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(id) > 0x7FFFFFFF) {
        return Refuse(res, 400, "a recording id is a whole number");
    }
    Send(res, handler.StopRecording(static_cast<std::int32_t>(std::stoll(id))));
}

void StatusPageRoute(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // The page's script and style are inline, and its requests may go to this service alone;
    // anything else is not loaded.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res.set_content(StatusPageHtml(), kStatusPageContentType);
}

void MetricsRoute(IApiHandler& handler, httplib::Response& res) {
    const std::optional<std::string> page = handler.Metrics();
    if (!page) return Refuse(res, 503, "the service is busy or stopping");
    res.set_content(*page, kMetricsContentType);
}

// httplib calls the provider again as long as it returns true; false ends the stream. The last
// lambda runs when the response is done with and gives the listener back to the hub.
void EventStreamRoute(CEventHub& hub, httplib::Response& res) {
    std::shared_ptr<CEventHub::CListener> listener = hub.Listen();
    if (!listener) return Refuse(res, 503, "too many event streams are open");
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [listener, quiet = std::uint32_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            if (listener->Closed() || !sink.is_writable()) return false;
            // Waiting a second at a time bounds how long a closed listener or a departed client
            // goes unnoticed.
            const std::optional<std::string> event = listener->Next(1000);
            if (event) {
                quiet = 0;
                // The blank line ends one server-sent event, so the event's text must hold no line
                // break itself.
                const std::string text = "data: " + *event + "\n\n";
                return sink.write(text.data(), text.size());
            }
            // Fifteen empty waits of 1000 ms reach the 15000 limit. The line sent then starts with
            // a colon, which event stream readers skip as a comment; 9 is its length in bytes.
            quiet += 1000;
            if (quiet < kKeepAliveMs) return true;
            quiet = 0;
            return sink.write(": alive\n\n", 9);
        },
        [&hub, listener](bool) { hub.Leave(listener); });
}

}  // namespace

void CApiServer::Routes() {
    httplib::Server& s = *m_server;
    // Handled stops the request here with the refusal Admit wrote; Unhandled lets it go on to its
    // route.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return Admit(m_options, req, res) ? httplib::Server::HandlerResponse::Unhandled
                                          : httplib::Server::HandlerResponse::Handled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Replies made by the routes or Admit have their reason already; only httplib's own errors
        // arrive without a body.
        if (!res.body.empty()) return;
        res.set_content(ErrorReply(res.status, ErrorReason(res.status)).m_json, "application/json");
    });
    s.Get("/api/v1/cameras",
          [this](const httplib::Request&, httplib::Response& res) { Send(res, m_handler.Cameras()); });
    // The group takes one path segment, which the route reads as matches[1].
    s.Post(R"(/api/v1/cameras/([^/]+)/events)",
           [this](const httplib::Request& req, httplib::Response& res) { TriggerRoute(m_handler, req, res); });
    s.Get("/api/v1/recordings",
          [this](const httplib::Request& req, httplib::Response& res) { RecordingsRoute(m_handler, req, res); });
    s.Delete(R"(/api/v1/recordings/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) { StopRoute(m_handler, req, res); });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) { StatusPageRoute(res); });
    s.Get("/api/v1/storage",
          [this](const httplib::Request&, httplib::Response& res) { Send(res, m_handler.Storage()); });
    s.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) { MetricsRoute(m_handler, res); });
    s.Post("/api/v1/reload",
           [this](const httplib::Request&, httplib::Response& res) { Send(res, m_handler.Reload()); });
    s.Get("/api/v1/events/stream",
          [this](const httplib::Request&, httplib::Response& res) { EventStreamRoute(m_hub, res); });
}

}  // namespace vx::service
