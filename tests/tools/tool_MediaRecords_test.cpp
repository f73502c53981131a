#include "tools/MediaRecords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ByteOrder.h"

using namespace vx::tool;

TEST(MediaRecords, VideoParamFieldsSitAtTheirOffsets) {
    CVideoInfo v;
    v.m_codec = "H264";
    v.m_width = 320;
    v.m_height = 240;
    v.m_framerate = 25;
    v.m_bitrate = 300000;
    v.m_vol = {0, 0, 0, 1, 0x67, 0x42};
    const auto r = BuildVideoParam(v);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data()), "H264");
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 256), 320);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 260), 240);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 264), 0);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 268), 25);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 272), 300000);
    EXPECT_EQ(std::memcmp(r.data() + 276, v.m_vol.data(), v.m_vol.size()), 0);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 532), 6);
}

TEST(MediaRecords, ConfigurationBytesAreSentWholeOrNotAtAll) {
    CVideoInfo v;
    v.m_codec = "H265";
    v.m_vol.assign(256, 0xAB);
    auto r = BuildVideoParam(v);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 532), 256);
    EXPECT_EQ(r[276 + 255], 0xAB);
    EXPECT_EQ(VideoParamsOf(v).config, v.m_vol);
    v.m_vol.assign(257, 0xAB);
    r = BuildVideoParam(v);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 532), 0);
    EXPECT_EQ(r[276], 0);
    EXPECT_TRUE(VideoParamsOf(v).config.empty());
}

TEST(MediaRecords, AudioParamAndFrameExtra) {
    CAudioInfo a;
    a.m_codec = "MPEG4-GENERIC";
    a.m_samplerate = 44100;
    a.m_bits = 16;
    a.m_channels = 2;
    const auto r = BuildAudioParam(a);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data()), "MPEG4-GENERIC");
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 256), 44100);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 260), 16);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 264), 2);

    const auto key = BuildFrameExtra(true, 1234.5);
    EXPECT_EQ(vx::GetLE32(key.data()), 1u);
    EXPECT_EQ(vx::GetLE32(key.data() + 4), 0u);
    EXPECT_EQ(vx::GetLEDouble(key.data() + 8), 1234.5);
    EXPECT_EQ(vx::GetLE32(BuildFrameExtra(false, 0.0).data()), 0u);
}
