// The service's configuration: a sound file in full, and every refusal naming its file, line and key.
#include "tools/service/Config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vx::service::ParseConfig;

TEST(ServiceConfig, ASoundFileInFull) {
    const std::string text =
        "storage:\n"
        "  root: /srv/rec/\n"
        "api:\n"
        "  listen: 0.0.0.0:9000\n"
        "  token_file: /etc/vexmora/token\n"
        "retention:\n"
        "  min_free: 10%\n"
        "  max_age: 7d\n"
        "  max_size_per_camera: 2GiB\n"
        "cameras:\n"
        "  - name: door.1\n"
        "    url: rtsp://u:p@cam/1\n"
        "    mode: continuous\n"
        "    pre_record: 3\n"
        "    file_length: 5m\n"
        "    rtsp_client: libavformat\n"
        "  - name: yard_2\n"
        "    url: /media/yard.mp4\n"
        "    loop: true\n"
        "    post_record: 20s\n";
    const auto r = ParseConfig(text, "rec.yaml");
    ASSERT_TRUE(r.m_config) << r.m_error;
    const auto& c = *r.m_config;
    EXPECT_EQ(c.m_root, "/srv/rec");
    EXPECT_EQ(c.m_listen_host, "0.0.0.0");
    EXPECT_EQ(c.m_listen_port, 9000);
    EXPECT_EQ(c.m_token_file, "/etc/vexmora/token");
    EXPECT_DOUBLE_EQ(c.m_retention.m_min_free_percent, 10.0);
    EXPECT_EQ(c.m_retention.m_max_age_seconds, 7 * 86400);
    EXPECT_EQ(c.m_retention.m_max_camera_bytes, 2ull << 30);
    ASSERT_EQ(c.m_cameras.size(), 2u);
    EXPECT_EQ(c.m_cameras[0].m_mode, vx::service::ECameraMode::Continuous);
    EXPECT_EQ(c.m_cameras[0].m_file_seconds, 300);
    EXPECT_EQ(c.m_cameras[0].m_pre_seconds, 3);
    EXPECT_EQ(c.m_cameras[0].m_rtsp_client, "libavformat");
    EXPECT_EQ(c.m_cameras[1].m_rtsp_client, "builtin");
    EXPECT_EQ(c.m_cameras[1].m_mode, vx::service::ECameraMode::Events);
    EXPECT_TRUE(c.m_cameras[1].m_loop);
    EXPECT_EQ(c.m_cameras[1].m_post_seconds, 20);
    EXPECT_EQ(c.m_listen_port, 9000);
}

TEST(ServiceConfig, EveryFaultNamesFileLineAndKey) {
    const std::string head = "storage:\n  root: /r\ncameras:\n";
    const std::string cam = "  - name: a\n    url: x\n";
    struct Case {
        std::string text;
        std::string error;  // the whole message
    };
    const Case cases[] = {
        {"", "c.yaml:1: storage: is missing (the file is empty)"},
        {"storage: [1]\ncameras: []\n", "c.yaml:1: storage: must be a mapping of keys"},
        {"storage:\n  root: rel/path\ncameras: []\n", "c.yaml:2: storage.root: must be an absolute path"},
        {"storage:\n  root: /r\n  rot: /x\ncameras: []\n", "c.yaml:3: storage.rot: unknown key"},
        {"storage:\n  root: /r\n", "c.yaml:1: cameras: is missing"},
        {head + "  - name: a/b\n    url: x\n",
         "c.yaml:4: cameras[0].name: must be a folder name: 1 to 64 letters, digits, '.', '_' or '-', not . or .."},
        {head + "  - name: ..\n    url: x\n",
         "c.yaml:4: cameras[0].name: must be a folder name: 1 to 64 letters, digits, '.', '_' or '-', not . or .."},
        {head + "  - url: x\n", "c.yaml:4: cameras[0].name: is missing"},
        {head + cam + "    mode: sometimes\n", "c.yaml:6: cameras[0].mode: must be continuous or events"},
        {head + cam + "    pre_record: five\n",
         "c.yaml:6: cameras[0].pre_record: must be seconds, or a number with s, m, h or d"},
        {head + cam + "    pre_record: 301\n", "c.yaml:6: cameras[0].pre_record: must be from 0 to 300 seconds"},
        {head + cam + "    pre_record: [1]\n", "c.yaml:6: cameras[0].pre_record: must be a text"},
        {head + cam + "    loop: maybe\n", "c.yaml:6: cameras[0].loop: must be true or false"},
        {head + cam + "    rtsp_client: ffmpeg\n", "c.yaml:6: cameras[0].rtsp_client: must be builtin or libavformat"},
        {head + cam + "    colour: red\n", "c.yaml:6: cameras[0].colour: unknown key"},
        {head + cam + "    name: b\n", "c.yaml:6: cameras[0].name: given twice"},
        {head + cam + cam, "c.yaml:6: cameras[1].name: names a camera given before"},
        {head + "  - name: a\n    url: x\n    mode: continuous\n    post_record: 5\n",
         "c.yaml:7: cameras[0].post_record: is for cameras in events mode"},
        {"storage:\n  root: /r\napi:\n  listen: 10.0.0.1:80\ncameras: []\n",
         "c.yaml:4: api.token_file: is required to listen on 10.0.0.1 (only 127.0.0.1 and ::1 go without)"},
        {"storage:\n  root: /r\napi:\n  listen: cam.example:80\ncameras: []\n",
         "c.yaml:4: api.listen: the host must be an IP address or localhost"},
        {"storage:\n  root: /r\napi:\n  listen: 127.0.0.1:70000\ncameras: []\n",
         "c.yaml:4: api.listen: the port must be from 0 to 65535"},
        {"storage:\n  root: /r\nretention:\n  min_free: 100%\ncameras: []\n",
         "c.yaml:4: retention.min_free: must be bytes (with B, KiB, MiB, GiB, TiB, KB, MB, GB, TB) or a percent "
         "below 100"},
        {"storage:\n  root: /r\nretention:\n  max_size_per_camera: 5%\ncameras: []\n",
         "c.yaml:4: retention.max_size_per_camera: must be bytes (with B, KiB, MiB, GiB, TiB, KB, MB, GB, TB)"},
        {"storage:\n  root: /r\ncameras: {a: 1}\n", "c.yaml:3: cameras: must be a list"},
        {"storage:\n  root: /r\ncameras: [\n", "c.yaml:4: (yaml): end of sequence flow not found"},
    };
    for (const Case& c : cases) {
        const auto r = ParseConfig(c.text, "c.yaml");
        EXPECT_FALSE(r.m_config) << c.text;
        EXPECT_EQ(r.m_error, c.error) << c.text;
        EXPECT_EQ(r.m_error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(ServiceConfig, SizesAndDurations) {
    struct Size {
        const char* text;
        bool ok;
        std::uint64_t bytes;
        double percent;
    };
    for (const Size& s : {Size{"1048576", true, 1048576, 0}, Size{"512MiB", true, 512ull << 20, 0},
                          Size{"2GB", true, 2000000000ull, 0}, Size{"1.5 GiB", true, 1610612736ull, 0},
                          Size{"12.5%", true, 0, 12.5}, Size{"-5", false, 0, 0}, Size{"5 parsecs", false, 0, 0},
                          Size{"100%", false, 0, 0}, Size{"", false, 0, 0}, Size{"1e30", false, 0, 0}}) {
        std::uint64_t bytes = 7;
        double percent = 7;
        EXPECT_EQ(vx::service::ParseSize(s.text, &bytes, &percent), s.ok) << s.text;
        if (s.ok) {
            EXPECT_EQ(bytes, s.bytes) << s.text;
            EXPECT_DOUBLE_EQ(percent, s.percent) << s.text;
        }
    }
    struct Duration {
        const char* text;
        bool ok;
        std::int64_t seconds;
    };
    for (const Duration& d :
         {Duration{"90", true, 90}, Duration{"30s", true, 30}, Duration{"15m", true, 900}, Duration{"12h", true, 43200},
          Duration{"7d", true, 604800}, Duration{"-1", false, 0}, Duration{"1w", false, 0}, Duration{"m", false, 0},
          Duration{"99999999999999d", false, 0}}) {
        std::int64_t seconds = 0;
        EXPECT_EQ(vx::service::ParseDuration(d.text, &seconds), d.ok) << d.text;
        if (d.ok) {
            EXPECT_EQ(seconds, d.seconds) << d.text;
        }
    }
}

}  // namespace
