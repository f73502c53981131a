// The frame rules of the public library, as a host that prepares or checks its frames sees them.
#include "vexmora/Frames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexmora;

TEST(Frames, UnitsBeginBehindEachStartCode) {
    const std::vector<std::uint8_t> bytes = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0, 0, 1};
    EXPECT_EQ(NextUnit(bytes.data(), bytes.size(), 0), 4u);
    EXPECT_EQ(NextUnit(bytes.data(), bytes.size(), 4), 9u);
    EXPECT_EQ(NextUnit(bytes.data(), bytes.size(), 9), bytes.size());  // a start code that ends the bytes
    EXPECT_EQ(NextUnit(bytes.data(), 12, 9), kNoUnit);
    EXPECT_EQ(NextUnit(nullptr, 0, 0), kNoUnit);
}

TEST(Frames, AacFrequenciesAndTheAdtsHeaderTakenOff) {
    EXPECT_EQ(AacFrequency(3), 48000);
    EXPECT_EQ(AacFrequency(12), 7350);
    EXPECT_EQ(AacFrequency(13), 0);
    EXPECT_EQ(AacFrequencyIndex(44100), 4);
    EXPECT_EQ(AacFrequencyIndex(44000), -1);

    // AAC LC, 48 kHz, stereo: a 7-byte header without CRC over 3 bytes, then the same with a CRC.
    std::vector<std::uint8_t> frame = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x5F, 0xFC, 1, 2, 3};
    EXPECT_EQ(AdtsHeaderLength(frame.data(), frame.size()), 7u);
    EXPECT_EQ(AdtsHeaderLength(frame.data(), frame.size() - 1), 0u);  // the header's length is not the frame's
    frame = {0xFF, 0xF0, 0x4C, 0x80, 0x01, 0x7F, 0xFC, 0xAB, 0xCD, 1, 2};
    EXPECT_EQ(AdtsHeaderLength(frame.data(), frame.size()), 9u);
    const std::uint8_t raw[] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C, 0x00, 0x00};
    EXPECT_EQ(AdtsHeaderLength(raw, sizeof raw), 0u);
    EXPECT_EQ(AdtsHeaderLength(nullptr, 0), 0u);
}
