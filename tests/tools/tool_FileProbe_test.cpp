/*
 * Probes a clip encoded at test time, then a missing path and a junk file, to check both the
 * counts and the failure reports.
 */
#include "tools/report/FileProbe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_media.h"

using namespace vx::tool;

TEST(FileProbe, CountsWhatAPlayerFinds) {
    const std::string path =
        vx::test::MakeMedia("probe.avi",
                            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
                            "sine=sample_rate=8000:duration=2 -c:v libx264 -g 10 -bf 0 -c:a pcm_mulaw");
    ASSERT_NE(path, "");
    const CFileReport r = ProbeFile(path);
    ASSERT_TRUE(r.m_readable) << r.m_problem;
    // 25 frames a second for 2 s make 50; a key frame every 10 makes 5, at 0, 10, 20, 30 and 40.
    EXPECT_EQ(r.m_video_frames, 50);
    EXPECT_EQ(r.m_key_frames, 5);
    EXPECT_GT(r.m_audio_frames, 0);
    EXPECT_NEAR(r.m_seconds, 2.0, 0.01);
    EXPECT_EQ(r.m_video_codec, "h264");
    EXPECT_EQ(r.m_audio_codec, "pcm_mulaw");
    EXPECT_GT(r.m_bytes, 0);
    ASSERT_EQ(r.m_video_hashes.size(), 50u);
    EXPECT_NE(r.m_video_hashes[0], r.m_video_hashes[1]);
}

TEST(FileProbe, MissingAndBrokenFilesAreNotReadable) {
    EXPECT_FALSE(ProbeFile(vx::test::ScratchDir() + "/none.avi").m_readable);
    EXPECT_EQ(ProbeFile(vx::test::ScratchDir() + "/none.avi").m_problem, "missing");
    const std::string junk = vx::test::ScratchDir() + "/junk.avi";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the probe opens the file.
    std::ofstream(junk) << "RIFF this is no AVI file";
    const CFileReport r = ProbeFile(junk);
    EXPECT_FALSE(r.m_readable);
    EXPECT_NE(r.m_problem, "");
}
