// A continuous camera at local midnight: the next recording begins in the new day's folder from the buffer
// before the old one ends, so that nothing is lost at the turn and every file lies in its day's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tools/feed/VexmoraRecorder.h"
#include "tools/input/Clock.h"
#include "tools/service/Camera.h"
#include "tools/service/Layout.h"

namespace {

namespace fs = std::filesystem;

TEST(ServiceMidnight, AContinuousRecordingBeginsAnewInTheNewDaysFolder) {
    const vx::test::CTempFolder folder("midnight");
    const fs::path& root = folder.Dir();
    vx::tool::CVexmoraRecorder recorder;
    ASSERT_TRUE(recorder.Ok());
    vx::tool::CSteadyClock clock;
    std::vector<nlohmann::json> events;
    // The service's wall clock, set a few seconds before a midnight; moved past it below.
    const std::time_t midnight = vx::service::NextLocalMidnight(std::time(nullptr));
    std::time_t wall = midnight - 30;
    vx::service::CCameraEnv env{recorder,
                                clock,
                                root.string(),
                                [&](const std::string& j) { events.push_back(nlohmann::json::parse(j)); },
                                [](const std::string&) {},
                                [&] { return wall; }};
    std::unique_ptr<vx::service::CCamera> camera;
    recorder.SetEvents({[&](vexmora::FileId id, const std::string& p) { camera->OnBegin(id, p); },
                        [&](vexmora::FileId id, const std::string& p) { camera->OnEnd(id, p); }});
    vx::service::CCameraConfig config;
    config.m_name = "hall";
    config.m_url = VX_SAMPLE;
    config.m_loop = true;
    config.m_mode = vx::service::ECameraMode::Continuous;
    config.m_pre_seconds = 1;
    config.m_file_seconds = 60;
    camera = std::make_unique<vx::service::CCamera>(config, 1, env);
    auto pumpUntil = [&](const auto& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end) {
            recorder.PumpEvents(10);
            camera->Follow();
        }
        return done();
    };
    auto count = [&](const char* type) {
        int n = 0;
        for (const auto& e : events) n += e["type"] == type ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return count("ProcessBegin") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    wall = midnight + 1;
    ASSERT_TRUE(pumpUntil([&] { return count("ProcessBegin") == 2 && count("ProcessEnd") == 1; }));
    camera->Stop();
    recorder.PumpEvents(0);

    std::vector<nlohmann::json> process;
    for (const auto& e : events) {
        if (e["type"] == "ProcessBegin" || e["type"] == "ProcessEnd") process.push_back(e);
    }
    ASSERT_EQ(process.size(), 4u);
    const std::string before = "hall/" + vx::service::DayName(midnight - 30) + "/";
    const std::string after = "hall/" + vx::service::DayName(midnight + 1) + "/";
    EXPECT_EQ(process[0]["file"].get<std::string>().rfind(before, 0), 0u) << process[0];
    EXPECT_EQ(process[1]["type"], "ProcessBegin") << "the new day's recording begins before the old one ends";
    EXPECT_EQ(process[1]["file"].get<std::string>().rfind(after, 0), 0u) << process[1];
    EXPECT_NE(process[1]["recording"], process[0]["recording"]);
    EXPECT_EQ(process[2]["type"], "ProcessEnd");
    EXPECT_EQ(process[2]["recording"], process[0]["recording"]);
}

}  // namespace
