// A live source: MPEG-TS over UDP on the loopback interface, sent by ffmpeg at real-time pace. The tool
// pushes frames as they arrive instead of pacing them itself.
#include <gtest/gtest.h>

#include "test_e2e.h"
#include "test_servers.h"

using namespace vx::test;

TEST(LiveInput, UdpStreamIsRecordedAsItArrives) {
    const std::string clip =
        MakeMedia("live.ts",
                  "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -f lavfi -i sine=sample_rate=8000:duration=2 "
                  "-pix_fmt yuv420p -g 10 -c:v libx264 -bf 0 -c:a aac");
    ASSERT_NE(clip, "");
    // A port nothing has bound just now (a random one was once taken by another test's RTP).
    const std::string url = "udp://127.0.0.1:" + FreePort(true);
    const std::string pidFile = ScratchDir() + "/sender.pid";
    // The sender runs until it is stopped (at most a minute), looping the clip.
    const std::string sender = "sh -c " +
                               Quote("echo $$ > " + Quote(pidFile) + "; exec timeout 60 " + Quote(VX_FFMPEG) +
                                     " -nostdin -v error -re -stream_loop -1 -i " + Quote(clip) +
                                     " -c copy -f mpegts " + Quote(url + "?pkt_size=1316")) +
                               " >/dev/null 2>&1 &";
    ASSERT_EQ(Shell(sender).m_exit, 0);
    const std::string out = NewFolder("live");
    const CRun run = RunTool("--input " + Quote(url + "?fifo_size=100000&overrun_nonfatal=1") + " --out " + Quote(out) +
                             " --pre 1 --duration 2 --max-file 1 --json");
    Shell("kill $(cat " + Quote(pidFile) + ")");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    const CJson& summary = lines.back();
    EXPECT_TRUE(summary["problems"].m_array.empty());
    ASSERT_EQ(summary["files"].m_array.size(), 2u);
    for (const CJson& f : summary["files"].m_array) {
        EXPECT_TRUE(f["readable"].m_bool);
        EXPECT_EQ(f["video_codec"].m_string, "h264");
        EXPECT_EQ(f["audio_codec"].m_string, "aac");
        EXPECT_GE(f["video_frames"].m_number, 25);
    }
}
