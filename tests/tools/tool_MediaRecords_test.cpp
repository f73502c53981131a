/*
 * Checks how the tool's video and audio descriptions are turned into the recorder's parameter
 * structs: values are carried over field by field, except that configuration bytes above a size
 * limit are left out.
 */
#include "tools/input/MediaRecords.h"

#include <gtest/gtest.h>

using namespace vx::tool;

TEST(MediaRecords, InputMediaBecomeTheRecorderParameters) {
    CVideoInfo v;
    v.m_codec = "H264";
    v.m_width = 320;
    v.m_height = 240;
    v.m_framerate = 25;
    v.m_bitrate = 300000;
    v.m_vol = {0, 0, 0, 1, 0x67, 0x42};
    const vexmora::VideoParams p = VideoParamsOf(v);
    EXPECT_EQ(p.codec, "H264");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.frameRate, 25);
    EXPECT_EQ(p.bitRate, 300000);
    EXPECT_EQ(p.config, v.m_vol);

    const vexmora::AudioParams a = AudioParamsOf({"MPEG4-GENERIC", 44100, 16, 2});
    EXPECT_EQ(a.codec, "MPEG4-GENERIC");
    EXPECT_EQ(a.sampleRate, 44100);
    EXPECT_EQ(a.bitsPerSample, 16);
    EXPECT_EQ(a.channels, 2);
}

// A cut parameter set would be worse than none.
TEST(MediaRecords, ConfigurationBytesAreSentWholeOrNotAtAll) {
    CVideoInfo v;
    v.m_codec = "H265";
    // 256 bytes is the largest size still passed on; one byte more gives an empty config, not the
    // first 256 bytes.
    v.m_vol.assign(256, 0xAB);
    EXPECT_EQ(VideoParamsOf(v).config, v.m_vol);
    v.m_vol.assign(257, 0xAB);
    EXPECT_TRUE(VideoParamsOf(v).config.empty());
}
