/*
 * Checks the packed byte records for video and audio parameters and for frame extras, field by
 * field at fixed byte offsets. The tests pack a value, then read the raw bytes back with
 * little-endian helpers or through the structures' own FromBytes, so a shift in the layout shows
 * on either path. The size checks stand apart from the packing: FitsRecord is asked about values
 * exactly at the limit and one past it.
 */
#include "api/ParamRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ByteOrder.h"

using namespace vx::api;

TEST(ParamRecords, VideoParamFieldsSitAtTheirOffsets) {
    vexmora::VideoParams v;
    v.codec = "H264";
    v.width = 320;
    v.height = 240;
    v.frameRate = 25;
    v.bitRate = 300000;
    v.config = {0, 0, 0, 1, 0x67, 0x42};
    const auto r = VideoParamRecord(v);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data()), "H264");
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 256), 320);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 260), 240);
    // The four bytes between height and frame rate are expected to be zero, so the frame rate
    // starts at 268 and not at 264.
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 264), 0);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 268), 25);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 272), 300000);
    EXPECT_EQ(std::memcmp(r.data() + 276, v.config.data(), v.config.size()), 0);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 532), 6);

    // A full configuration leaves no gap: it starts at 276, its last byte is at 276 + 255 = 531,
    // and its length follows at 532.
    v.config.assign(256, 0xAB);
    const auto full = VideoParamRecord(v);
    EXPECT_EQ(vx::GetLE32Signed(full.data() + 532), 256);
    EXPECT_EQ(full[276 + 255], 0xAB);
}

TEST(ParamRecords, AudioParamAndFrameExtra) {
    const auto r = AudioParamRecord({"MPEG4-GENERIC", 44100, 16, 2});
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data()), "MPEG4-GENERIC");
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 256), 44100);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 260), 16);
    EXPECT_EQ(vx::GetLE32Signed(r.data() + 264), 2);

    const auto key = FrameExtraRecord(true, 1234.5);
    EXPECT_EQ(vx::GetLE32(key.data()), 1u);
    // Bytes 4 to 7 stay zero, which puts the double on an 8-byte boundary.
    EXPECT_EQ(vx::GetLE32(key.data() + 4), 0u);
    EXPECT_EQ(vx::GetLEDouble(key.data() + 8), 1234.5);
    EXPECT_EQ(vx::GetLE32(FrameExtraRecord(false, 0.0).data()), 0u);
}

// The name field keeps its terminating zero; the configuration field holds 256 bytes.
TEST(ParamRecords, WhatFitsARecord) {
    vexmora::VideoParams v;
    // 255 characters and the terminating zero fill the 256-byte field exactly; one more character
    // leaves no room for the zero.
    v.codec = std::string(255, 'x');
    v.config.assign(256, 1);
    EXPECT_TRUE(FitsRecord(v));
    v.codec.push_back('x');
    EXPECT_FALSE(FitsRecord(v));
    // The name is brought back to 255 characters first, so that the second refusal can only come
    // from the 257-byte configuration.
    v.codec.pop_back();
    v.config.push_back(1);
    EXPECT_FALSE(FitsRecord(v));

    vexmora::AudioParams a;
    a.codec = std::string(255, 'x');
    EXPECT_TRUE(FitsRecord(a));
    a.codec.push_back('x');
    EXPECT_FALSE(FitsRecord(a));
}

// What the control reads from a record is what was packed into it.
TEST(ParamRecords, TheControlReadsWhatWasPacked) {
    const vexmora::VideoParams v{"H265", 1920, 1080, 30, 8000000, {0, 0, 0, 1, 0x40}};
    const auto vr = VideoParamRecord(v);
    const VIDEO_PARAM p = VIDEO_PARAM::FromBytes(vr.data());
    EXPECT_STREQ(p.codec, "H265");
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_EQ(p.framerate, 30);
    EXPECT_EQ(p.bitrate, 8000000);
    EXPECT_EQ(p.vol_len, 5);
    EXPECT_EQ(p.vol[4], 0x40);

    const auto ar = AudioParamRecord({"PCMU", 8000, 8, 1});
    const AUDIO_PARAM a = AUDIO_PARAM::FromBytes(ar.data());
    EXPECT_STREQ(a.codec, "PCMU");
    EXPECT_EQ(a.samplerate, 8000);
    EXPECT_EQ(a.bits, 8);
    EXPECT_EQ(a.channels, 1);
}
