// File inputs whose time stamps misbehave as camera streams do: a jump forward by an hour, a jump back,
// and a clock that starts over (one clip several times in one MPEG-TS file). The recording goes on at
// live pace on the tool's own time line, tells each jump, and loses no frame.
#include <gtest/gtest.h>

#include "test_e2e.h"
#include "test_servers.h"

using namespace vx::test;

TEST(TimeStamps, JumpsAreToldAndTheRecordingGoesOnWhole) {
    // Two seconds of H.264 + AAC in MPEG-TS, and a copy shifted by an offset: MPEG-TS files joined byte
    // for byte keep each part's own time stamps.
    const std::string clip = MakeMedia("jump-a.ts",
                                       "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -f lavfi -i "
                                       "sine=sample_rate=8000:duration=2 -pix_fmt yuv420p -g 10 -c:v libx264 -bf 0 "
                                       "-c:a aac -f mpegts");
    ASSERT_NE(clip, "");
    auto shifted = [&](const std::string& name, int seconds) {
        return MakeMedia(name,
                         "-i " + Quote(clip) + " -c copy -output_ts_offset " + std::to_string(seconds) + " -f mpegts");
    };
    const std::string hour = shifted("jump-hour.ts", 3600);
    const std::string late = shifted("jump-late.ts", 100);
    ASSERT_NE(hour, "");
    ASSERT_NE(late, "");
    struct Case {
        const char* name;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"forward", {clip, hour, hour, hour}},
        {"back", {late, clip, clip, clip}},
        {"reset", {clip, clip, clip, clip}},
    };
    for (const Case& c : cases) {
        std::string parts;
        for (const std::string& p : c.parts) parts += " " + Quote(p);
        const std::string input = ScratchDir() + "/jumps-" + c.name + ".ts";
        ASSERT_EQ(Shell("cat" + parts + " > " + Quote(input)).m_exit, 0);
        const CRun run = RunTool("--input " + Quote(input) + " --out " + Quote(NewFolder(c.name)) +
                                 " --pre 1 --duration 4 --max-file 2 --json");
        EXPECT_EQ(run.m_exit, 0) << c.name << run.m_err;
        const auto lines = JsonLines(run.m_out);
        ASSERT_FALSE(lines.empty()) << c.name;
        const CJson& summary = lines.back();
        EXPECT_TRUE(summary["problems"].m_array.empty()) << c.name << run.m_out;
        EXPECT_EQ(EventsOf(lines, "discontinuity").size(), 3u) << c.name << run.m_out;
        ASSERT_EQ(summary["files"].m_array.size(), 2u) << c.name;
        double seconds = 0.0;
        for (const CJson& f : summary["files"].m_array) {
            EXPECT_TRUE(f["readable"].m_bool) << c.name;
            EXPECT_EQ(f["missing_video_frames"].m_number, 0) << c.name;
            EXPECT_EQ(f["missing_audio_frames"].m_number, 0) << c.name;
            seconds += f["seconds"].m_number;
        }
        // Two files of 2 s, each reaching back 2 s: a time that held still would have made them short.
        EXPECT_GE(seconds, 7.5) << c.name;
    }
}
