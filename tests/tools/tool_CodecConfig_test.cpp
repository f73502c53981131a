/*
 * Checks with hand-built bytes how decoder configurations become Annex B parameter sets and how
 * AAC configurations become ADTS headers. Malformed or unsupported input must give an empty result
 * rather than a partial one. FFmpeg's own parser serves as a second opinion on the built header.
 */
#include "tools/input/CodecConfig.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/adts_parser.h>
}

using namespace vx::tool;
using Bytes = std::vector<std::uint8_t>;

TEST(ConfigToAnnexB, AvcRecordBecomesStartCodeUnits) {
    // 0xE1 carries the SPS count, 1, in its low five bits; 00 04 is that unit's length. The 01
    // after the SPS counts the PPS, 00 02 bytes long.
    const Bytes avcc = {1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x04, 0x67,
                        0x42, 0xC0, 0x1E, 0x01, 0x00, 0x02, 0x68, 0xCE};
    EXPECT_EQ(ConfigToAnnexB(EVideoCodec::H264, avcc),
              (Bytes{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE}));
    Bytes cut = avcc;
    cut.resize(cut.size() - 1);  // the PPS runs past the end
    EXPECT_TRUE(ConfigToAnnexB(EVideoCodec::H264, cut).empty());
}

TEST(ConfigToAnnexB, HevcRecordBecomesStartCodeUnits) {
    // After 22 fixed bytes comes the array count, 2; each array has a type byte, a two-byte unit
    // count, and units led by two-byte lengths.
    Bytes hvcc(22, 0);
    hvcc[0] = 1;
    hvcc.insert(hvcc.end(), {2, 0x20, 0x00, 0x01, 0x00, 0x02, 0x40, 0x01, 0x21, 0x00, 0x01, 0x00, 0x01, 0x42});
    EXPECT_EQ(ConfigToAnnexB(EVideoCodec::H265, hvcc), (Bytes{0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42}));
    // The last unit now lacks its only byte, and the intact first one is not returned either.
    hvcc.pop_back();
    EXPECT_TRUE(ConfigToAnnexB(EVideoCodec::H265, hvcc).empty());
}

TEST(ConfigToAnnexB, OnlyParameterSetsAreKept) {
    // SPS, an SEI, PPS with three- and four-byte start codes.
    const Bytes annexB = {0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x06, 0x05, 0x99, 0, 0, 1, 0x68, 0xCE};
    EXPECT_EQ(ConfigToAnnexB(EVideoCodec::H264, annexB), (Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE}));
    Bytes hvcc(22, 0);
    hvcc[0] = 1;
    // Array type 0x27 is 39, prefix SEI, and so is the type in the unit's own header: 0x4E >> 1.
    hvcc.insert(hvcc.end(), {2, 0x20, 0x00, 0x01, 0x00, 0x02, 0x40, 0x01, 0x27, 0x00, 0x01, 0x00, 0x02, 0x4E, 0x01});
    EXPECT_EQ(ConfigToAnnexB(EVideoCodec::H265, hvcc), (Bytes{0, 0, 0, 1, 0x40, 0x01}));  // prefix SEI dropped
}

TEST(ConfigToAnnexB, VolHeadersPassUnchanged) {
    const Bytes vol = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5};
    EXPECT_EQ(ConfigToAnnexB(EVideoCodec::Mpeg4, vol), vol);
    EXPECT_TRUE(ConfigToAnnexB(EVideoCodec::H264, {}).empty());
    EXPECT_TRUE(ConfigToAnnexB(EVideoCodec::H264, {7, 1, 2}).empty());  // not a known layout
}

TEST(AudioSpecificConfig, TheAdtsFieldsComeFromTheConfiguration) {
    struct Case {
        Bytes asc;
        bool ok;
        std::uint8_t profile, freq, channels;
        std::int32_t rate;
    };
    // The first five bits are the object type, the next four the rate index: 0x12 0x10 reads as 2,
    // 4, then 2 channels, and the profile is the type less one.
    const Case cases[] = {
        {{0x12, 0x10}, true, 1, 4, 2, 44100},                    // LC, 44.1 kHz, stereo
        {{0x15, 0x88}, true, 1, 11, 1, 8000},                    // LC, 8 kHz, mono
        {{0x2B, 0x11, 0x88}, true, 1, 6, 2, 24000},              // HE-AAC signalled explicitly: its LC core
        {{0x17, 0x80, 0x56, 0x22, 0x10}, true, 1, 4, 2, 44100},  // explicit 44100 Hz
        {{0x12, 0x00}, false, 0, 0, 0, 0},                       // channels in a program config element
        {{0xF8, 0x80, 0x00}, false, 0, 0, 0, 0},                 // escaped object type 36
        {{0x12}, false, 0, 0, 0, 0},                             // cut short
        {{}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = ParseAudioSpecificConfig(c.asc);
        ASSERT_EQ(r.has_value(), c.ok) << testing::PrintToString(c.asc);
        if (!c.ok) continue;
        EXPECT_EQ(r->m_profile, c.profile);
        EXPECT_EQ(r->m_freq_index, c.freq);
        EXPECT_EQ(r->m_channel_config, c.channels);
        EXPECT_EQ(r->m_samplerate, c.rate);
    }
}

TEST(AdtsHeader, FFmpegReadsTheHeaderBack) {
    CAacConfig c;
    c.m_profile = 1;
    c.m_freq_index = 3;  // 48000
    c.m_channel_config = 2;
    const auto h = BuildAdtsHeader(c, 300);
    ASSERT_TRUE(h);
    std::uint8_t buf[AV_AAC_ADTS_HEADER_SIZE];
    std::copy(h->begin(), h->end(), buf);
    std::uint32_t samples = 0;
    std::uint8_t frames = 0;
    ASSERT_EQ(av_adts_header_parse(buf, &samples, &frames), 0);
    EXPECT_EQ(samples, 1024u);
    EXPECT_EQ(frames, 1);
    // 300 payload bytes and 7 of header make 307, split over 2, 8 and 3 bits of bytes 3 to 5.
    EXPECT_EQ(((h->at(3) & 3u) << 11) | (h->at(4) << 3) | (h->at(5) >> 5), 307u);  // frame length with header
    EXPECT_TRUE(IsAdtsFrame(h->data(), h->size()));
    // The length field has 13 bits and counts the header, so 8184 payload bytes fit and 8185 do
    // not.
    EXPECT_FALSE(BuildAdtsHeader(c, 0x1FFF - 6));
    EXPECT_TRUE(BuildAdtsHeader(c, 0x1FFF - 7));
}

TEST(AdtsHeader, OnlyAdtsSyncWordsCount) {
    // The length field says 16 bytes though 7 are given: the header alone decides.
    const std::uint8_t adts[7] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
    const std::uint8_t raw[7] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C, 0x00};
    const std::uint8_t mp3[7] = {0xFF, 0xFB, 0x90, 0x00, 0x00, 0x00, 0x00};  // layer bits set
    EXPECT_TRUE(IsAdtsFrame(adts, 7));
    EXPECT_FALSE(IsAdtsFrame(adts, 6));
    EXPECT_FALSE(IsAdtsFrame(raw, 7));
    EXPECT_FALSE(IsAdtsFrame(mp3, 7));
}
