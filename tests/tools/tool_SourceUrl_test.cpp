// URLs as the tool shows them (passwords and tokens masked, everything else kept), and those that cannot
// be valid.
#include "tools/input/SourceUrl.h"

#include <gtest/gtest.h>

using namespace vx::tool;

TEST(SourceUrl, PasswordsAndTokensAreMasked) {
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"rtsp://admin:S3cretPw@10.0.0.5:554/stream1", "rtsp://admin:***@10.0.0.5:554/stream1"},
        {"rtsp://admin:p@ss@cam/1", "rtsp://admin:***@cam/1"},  // an unescaped '@' in the password
        {"rtsp://admin:@cam/1", "rtsp://admin:***@cam/1"},
        {"rtsp://viewer@cam/1", "rtsp://viewer@cam/1"},  // a user without a password
        {"http://cam/live.ts?token=abc&channel=1", "http://cam/live.ts?token=***&channel=1"},
        {"http://cam/a?user=x&Password=y#f", "http://cam/a?user=x&Password=***#f"},
        {"https://cam/a?access_token=t&pwd=p&passwd=q", "https://cam/a?access_token=***&pwd=***&passwd=***"},
        {"rtsp://u:pw@cam?token=t", "rtsp://u:***@cam?token=***"},
        {"http://cam/a?tokens=1&x", "http://cam/a?tokens=1&x"},
        {"http://cam/path@x:y", "http://cam/path@x:y"},  // an '@' after the host is no login
        {"udp://127.0.0.1:5000?fifo_size=100000", "udp://127.0.0.1:5000?fifo_size=100000"},
        {"/srv/clips/a:b@c.mp4", "/srv/clips/a:b@c.mp4"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskedUrl(c.in), c.shown) << c.in;
}

TEST(SourceUrl, OnlyAUrlThatCannotBeValidIsAProblem) {
    for (const char* fine : {"rtsp://cam/1", "rtsp://u:p@cam:554/1", "http://[::1]:8080/a", "udp://@:5000",
                             "udp://:5000", "rtp://239.0.0.1:5004", "clip.mp4", "srt://h:9000?mode=caller"}) {
        EXPECT_EQ(UrlProblem(fine), "") << fine;
    }
    for (const char* bad :
         {"rtsp://", "rtsp:///cam", "http://cam:http/", "rtsp://cam:99999/1", "rtsp://u:S3cret@:1/", "http://[::1/a"}) {
        const std::string problem = UrlProblem(bad);
        EXPECT_NE(problem, "") << bad;
        EXPECT_EQ(problem.find("S3cret"), std::string::npos) << problem;
    }
}
