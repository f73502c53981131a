// The API's routes and their refusals against a fake service: every bad request gets a 4xx with a one-line
// reason and never reaches the service; the token, web pages and foreign hosts are checked first.
#include "tools/service/Api.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using vx::service::CReply;

class CFakeService final : public vx::service::IApiHandler {
public:
    CReply Cameras() override { return Note("cameras"); }
    CReply Trigger(const std::string& camera, const vx::service::CTriggerRequest& r) override {
        return Note("trigger " + camera + " " + std::to_string(r.m_pre) + " " + std::to_string(r.m_post) + " " +
                    std::to_string(r.m_max_file));
    }
    CReply Recordings(const vx::service::CRecordingQuery& q) override {
        return Note("recordings " + q.m_camera + " " + std::to_string(q.m_from.value_or(-1)) + " " +
                    std::to_string(q.m_to.value_or(-1)));
    }
    CReply StopRecording(std::int32_t id) override { return Note("stop " + std::to_string(id)); }
    CReply Reload() override { return Note("reload"); }
    std::vector<std::string> m_calls;

private:
    CReply Note(const std::string& call) {
        m_calls.push_back(call);
        return {200, nlohmann::json{{"call", call}}.dump()};
    }
};

struct Request {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    int status;
    std::string outcome;  // the call that reached the service, or the refusal's reason
};

class ApiTest : public ::testing::Test {
protected:
    void StartWith(const std::string& token) {
        m_server =
            std::make_unique<vx::service::CApiServer>(vx::service::CApiOptions{"127.0.0.1", 0, token}, m_fake, m_hub);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }
    void Check(const Request& r) {
        httplib::Client client("127.0.0.1", m_server->Port());
        httplib::Headers headers = r.headers;
        std::string type = r.body.empty() ? "" : "application/json";
        if (const auto given = headers.find("Content-Type"); given != headers.end()) {
            type = given->second;
            headers.erase(given);
        }
        httplib::Result res = r.method == "GET"      ? client.Get(r.path, headers)
                              : r.method == "DELETE" ? client.Delete(r.path, headers)
                                                     : client.Post(r.path, headers, r.body, type.c_str());
        ASSERT_TRUE(res) << r.name;
        EXPECT_EQ(res->status, r.status) << r.name << ": " << res->body;
        const auto j = nlohmann::json::parse(res->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.name << ": " << res->body;
        const std::string got = j.contains("call") ? j["call"].get<std::string>() : j.value("error", "?");
        EXPECT_EQ(got, r.outcome) << r.name;
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "") << r.name;
    }
    CFakeService m_fake;
    vx::service::CEventHub m_hub;
    std::unique_ptr<vx::service::CApiServer> m_server;
};

TEST_F(ApiTest, RoutesAndRefusals) {
    StartWith("");
    const std::string big(5000, ' ');
    httplib::Headers many;
    for (int i = 0; i < 70; ++i) many.emplace("X-H" + std::to_string(i), "v");
    const Request requests[] = {
        {"cameras", "GET", "/api/v1/cameras", "", {}, 200, "cameras"},
        {"a trigger without a body", "POST", "/api/v1/cameras/door/events", "", {}, 200, "trigger door -1 -1 -1"},
        {"a trigger with its fields",
         "POST",
         "/api/v1/cameras/door/events",
         R"({"pre":2,"post":9,"max_file":60})",
         {},
         200,
         "trigger door 2 9 60"},
        {"recordings of a camera in a time",
         "GET",
         "/api/v1/recordings?camera=door&from=100&to=200",
         "",
         {},
         200,
         "recordings door 100 200"},
        {"a stop", "DELETE", "/api/v1/recordings/42", "", {}, 200, "stop 42"},
        {"a reload", "POST", "/api/v1/reload", "", {}, 200, "reload"},
        {"a bad camera name",
         "POST",
         "/api/v1/cameras/a%20b/events",
         "",
         {},
         400,
         "not a camera name: letters, digits, '.', '_' or '-'"},
        {"a body that is not JSON", "POST", "/api/v1/cameras/door/events", "{pre:", {}, 400, "the body is not JSON"},
        {"a body that is no object",
         "POST",
         "/api/v1/cameras/door/events",
         "[1]",
         {},
         400,
         "the body must be a JSON object"},
        {"an unknown key",
         "POST",
         "/api/v1/cameras/door/events",
         R"({"pre":1,"colour":2})",
         {},
         400,
         "unknown key \"colour\" (pre, post and max_file are known)"},
        {"a pre out of range",
         "POST",
         "/api/v1/cameras/door/events",
         R"({"pre":301})",
         {},
         400,
         "pre must be whole seconds from 0 to 300"},
        {"a post that is text",
         "POST",
         "/api/v1/cameras/door/events",
         R"({"post":"9"})",
         {},
         400,
         "post must be whole seconds from 1 to 86400"},
        {"a fraction",
         "POST",
         "/api/v1/cameras/door/events",
         R"({"max_file":2.5})",
         {},
         400,
         "max_file must be whole seconds from 2 to 86400"},
        {"a body too large", "POST", "/api/v1/cameras/door/events", big, {}, 413, "the body is larger than 4096 bytes"},
        {"a body of another type",
         "POST",
         "/api/v1/reload",
         "x=1",
         {{"Content-Type", "text/plain"}},
         415,
         "a body must be application/json"},
        {"an unknown parameter",
         "GET",
         "/api/v1/recordings?camera=door&colour=red",
         "",
         {},
         400,
         "unknown parameter colour (camera, from and to are known)"},
        {"a bad time",
         "GET",
         "/api/v1/recordings?from=yesterday",
         "",
         {},
         400,
         "from: a time as unix seconds or YYYY-MM-DD[THH:MM[:SS]]"},
        {"a bad recording id", "DELETE", "/api/v1/recordings/x1", "", {}, 400, "a recording id is a whole number"},
        {"an id too large",
         "DELETE",
         "/api/v1/recordings/99999999999",
         "",
         {},
         400,
         "a recording id is a whole number"},
        {"no such endpoint", "GET", "/api/v1/nothing", "", {}, 404, "no such endpoint"},
        {"a web page",
         "GET",
         "/api/v1/cameras",
         "",
         {{"Origin", "http://example.com"}},
         403,
         "requests from web pages are refused (no cross-origin access)"},
        {"a name rebound to loopback",
         "POST",
         "/api/v1/reload",
         "",
         {{"Host", "attacker.example"}},
         403,
         "the Host header must name an address"},
        {"too many headers", "GET", "/api/v1/cameras", "", many, 431, "more than 64 headers"},
    };
    for (const Request& r : requests) Check(r);
    EXPECT_EQ(m_fake.m_calls.size(), 6u) << "no refused request reached the service";
}

TEST_F(ApiTest, ATokenIsAskedOfEveryRequest) {
    const std::string token = "0123456789abcdef-token";
    StartWith(token);
    const Request requests[] = {
        {"no token", "GET", "/api/v1/cameras", "", {}, 401, "a valid bearer token is required"},
        {"a wrong token",
         "GET",
         "/api/v1/cameras",
         "",
         {{"Authorization", "Bearer 0123456789abcdef-tokex"}},
         401,
         "a valid bearer token is required"},
        {"a longer token",
         "GET",
         "/api/v1/cameras",
         "",
         {{"Authorization", "Bearer " + token + "x"}},
         401,
         "a valid bearer token is required"},
        {"another scheme",
         "GET",
         "/api/v1/cameras",
         "",
         {{"Authorization", "Basic " + token}},
         401,
         "a valid bearer token is required"},
        {"the token",
         "GET",
         "/api/v1/cameras",
         "",
         {{"Authorization", "Bearer " + token}, {"Host", "cam.example"}},
         200,
         "cameras"},
    };
    for (const Request& r : requests) Check(r);
    EXPECT_EQ(m_fake.m_calls.size(), 1u);
}

TEST(ApiSecrets, EqualOnlyWhenTheSame) {
    EXPECT_TRUE(vx::service::SecretsEqual("abc", "abc"));
    EXPECT_FALSE(vx::service::SecretsEqual("abc", "abd"));
    EXPECT_FALSE(vx::service::SecretsEqual("abc", "ab"));
    EXPECT_FALSE(vx::service::SecretsEqual("abc", "abcabc"));
    EXPECT_FALSE(vx::service::SecretsEqual("abc", ""));
    EXPECT_FALSE(vx::service::SecretsEqual("", ""));
}

// Every event reaches each listener in order; one that falls behind is told how many it lost.
TEST(ApiEvents, ListenersGetEveryEventInOrder) {
    vx::service::CEventHub hub;
    auto a = hub.Listen();
    auto b = hub.Listen();
    ASSERT_TRUE(a && b);
    hub.Publish("1");
    hub.Publish("2");
    EXPECT_EQ(a->Next(0), "1");
    EXPECT_EQ(a->Next(0), "2");
    EXPECT_EQ(a->Next(0), std::nullopt);
    for (std::size_t i = 0; i < vx::service::CEventHub::kQueueLimit + 5; ++i) hub.Publish("x");
    EXPECT_EQ(b->Next(0), R"({"type":"events_dropped","count":7})");
    hub.Close();
    EXPECT_TRUE(a->Closed());
    EXPECT_EQ(hub.Listen(), nullptr);
}

}  // namespace

// The status page: its HTML needs no token (a browser loads it before it can send one), everything else
// does; its own requests carry the service's origin and pass, a page of any other origin does not.
TEST_F(ApiTest, ThePageLoadsWithoutTheTokenAndOnlyItsOwnOriginPasses) {
    const std::string token = "0123456789abcdef-token";
    StartWith(token);
    httplib::Client client("127.0.0.1", m_server->Port());
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("record now"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    const std::string self = "http://127.0.0.1:" + std::to_string(m_server->Port());
    const std::string other = "http://127.0.0.1:" + std::to_string(m_server->Port() + 1);
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    const Request requests[] = {
        {"the metrics without the token", "GET", "/metrics", "", {}, 401, "a valid bearer token is required"},
        {"the storage without the token", "GET", "/api/v1/storage", "", {}, 401, "a valid bearer token is required"},
        {"the page's own trigger",
         "POST",
         "/api/v1/cameras/door/events",
         "{}",
         {{"Authorization", "Bearer " + token}, {"Origin", self}},
         200,
         "trigger door -1 -1 -1"},
        {"another origin's trigger",
         "POST",
         "/api/v1/cameras/door/events",
         "{}",
         {{"Authorization", "Bearer " + token}, {"Origin", other}},
         403,
         "requests from web pages are refused (no cross-origin access)"},
        {"another host's page",
         "GET",
         "/",
         "",
         {{"Origin", "http://example.com"}},
         403,
         "requests from web pages are refused (no cross-origin access)"},
    };
    for (const Request& r : requests) Check(r);
    EXPECT_EQ(m_fake.m_calls.size(), 1u);
}
