// The RTP and RTSP parsers and the depacketizers, from small hand-made packets.
#include <gtest/gtest.h>

#include "tools/input/FrameDepacketizers.h"
#include "tools/input/RtpDepacketizer.h"
#include "tools/input/RtpPacket.h"
#include "tools/input/RtspAuth.h"
#include "tools/input/RtspClient.h"
#include "tools/input/RtspMessage.h"
#include "tools/input/Sdp.h"
#include "tools/input/TimeLine.h"

using namespace vx::tool;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Rtp(std::uint16_t seq, std::uint32_t time, bool marker, const Bytes& payload, std::uint8_t pt = 96) {
    Bytes p = {0x80,
               static_cast<std::uint8_t>((marker ? 0x80 : 0) | pt),
               static_cast<std::uint8_t>(seq >> 8),
               static_cast<std::uint8_t>(seq),
               static_cast<std::uint8_t>(time >> 24),
               static_cast<std::uint8_t>(time >> 16),
               static_cast<std::uint8_t>(time >> 8),
               static_cast<std::uint8_t>(time),
               0,
               0,
               0,
               1};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Feeds packets in order (a gap in the caller's numbers is a loss) and collects what comes out.
struct CFeeder {
    explicit CFeeder(std::unique_ptr<IRtpDepacketizer> depay) : m_depay(std::move(depay)) {}
    std::unique_ptr<IRtpDepacketizer> m_depay;
    CRtpSequence m_seq;
    std::vector<CRtpFrame> m_out;
    void Push(const Bytes& bytes) {
        CRtpPacket p;
        ASSERT_TRUE(ParseRtp(bytes.data(), bytes.size(), &p));
        m_depay->Push(p, m_seq.Note(p.m_sequence) == CRtpSequence::EOrder::AfterGap, m_out);
    }
};

CRtpFormat Format(const std::string& encoding, std::map<std::string, std::string> fmtp = {}) {
    CRtpFormat f;
    f.m_encoding = encoding;
    f.m_clock_rate = encoding == "MPEG4-GENERIC" ? 16000 : 90000;
    f.m_fmtp = std::move(fmtp);
    return f;
}

const Bytes kSc = {0, 0, 0, 1};
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(Rtp, HeaderFieldsAndMalformedPackets) {
    // CSRC count 1, an extension of one word, 2 bytes of padding around a 3-byte payload.
    const Bytes good = {0xB1, 0xE0, 0x12, 0x34, 0, 0, 0x10, 0, 0, 0,   0,   7,   1, 2, 3,
                        4,    0xBE, 0xDE, 0,    1, 9, 9,    9, 9, 0xA, 0xB, 0xC, 0, 2};
    CRtpPacket p;
    ASSERT_TRUE(ParseRtp(good.data(), good.size(), &p));
    EXPECT_TRUE(p.m_marker);
    EXPECT_EQ(p.m_payload_type, 0x60);
    EXPECT_EQ(p.m_sequence, 0x1234);
    EXPECT_EQ(p.m_time, 0x1000u);
    EXPECT_EQ(Bytes(p.m_payload, p.m_payload + p.m_size), (Bytes{0xA, 0xB, 0xC}));
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    for (const Bytes& bad : {Bytes(good.begin(), good.begin() + 11), with(0, 0x71), with(0, 0xBF), with(19, 9),
                             with(good.size() - 1, 0), with(good.size() - 1, 40)}) {
        EXPECT_FALSE(ParseRtp(bad.data(), bad.size(), &p)) << ::testing::PrintToString(bad);
    }
}

TEST(Rtp, SequenceGapsAcrossTheWrapAndLatePackets) {
    CRtpSequence s;
    using E = CRtpSequence::EOrder;
    const std::pair<std::uint16_t, E> steps[] = {{65533, E::First}, {65534, E::Next}, {1, E::AfterGap},
                                                 {0, E::Late},      {1, E::Late},     {2, E::Next}};
    for (const auto& [seq, order] : steps) EXPECT_EQ(s.Note(seq), order) << seq;
    EXPECT_EQ(s.Lost(), 2);  // 65535 and 0 (0 came late: not taken)
}

TEST(Rtp, TimesRiseAcrossTheWrapsOfTheirCounter) {
    // 8 kHz: the signed line wraps after 2^31 ticks (74 hours), the counter itself after 2^32.
    CRtpClock clock;
    clock.m_ms_per_tick = 1000.0 / 8000.0;
    clock.m_base = 0xFFFFFF00u;
    CTimeLine line;
    line.m_wrap_ms = clock.WrapMs();
    double last = -1.0;
    double now = 0.0;
    for (const std::uint32_t t : {0xFFFFFF00u, 0xFFFFFFA0u, 0x00000040u, 0x7FFFFE00u, 0x7FFFFF80u, 0x80000000u}) {
        double jump = 0.0;
        const double expected = static_cast<double>(static_cast<std::uint32_t>(t - 0xFFFFFF00u)) / 8.0;
        now = expected;  // in real time: no jump to smooth over
        const double ms = line.Map(clock.Ms(t), now, &jump);
        EXPECT_DOUBLE_EQ(ms, expected) << std::hex << t;
        EXPECT_GT(ms, last);
        EXPECT_EQ(jump, 0.0);
        last = ms;
    }
}

TEST(Rtp, RtcpByeIsFoundInACompoundPacket) {
    const Bytes rrThenBye = {0x80, 201, 0, 1, 0, 0, 0, 1, 0x81, 203, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(RtcpSaysBye(rrThenBye.data(), rrThenBye.size()));
    EXPECT_FALSE(RtcpSaysBye(rrThenBye.data(), 8));
    const Bytes lengthPastEnd = {0x80, 201, 0x40, 0, 0x81, 203, 0, 0};
    EXPECT_FALSE(RtcpSaysBye(lengthPastEnd.data(), lengthPastEnd.size()));
}

TEST(H264Depacketizer, SingleAggregateAndFragmentedUnitsMakeAnnexBFrames) {
    const Bytes sps = {0x67, 0x42, 0x00, 0x1E};
    const Bytes pps = {0x68, 0xCE};
    CFeeder f{MakeVideoDepacketizer(Format("H264", {{"sprop-parameter-sets", "Z0IAHg==,aM4="}}), 1000)};
    // Frame 1: an IDR in three fragments, no parameter sets of its own: the description's go first.
    f.Push(Rtp(1, 3000, false, {0x7C, 0x85, 1, 2}));
    f.Push(Rtp(2, 3000, false, {0x7C, 0x05, 3}));
    f.Push(Rtp(3, 3000, true, {0x7C, 0x45, 4}));
    // Frame 2: SPS + PPS + a slice in one STAP-A, then a single unit; ends at the next time stamp.
    f.Push(Rtp(4, 6000, false, Cat({{0x18, 0, 4}, sps, {0, 2}, pps, {0, 2, 0x65, 9}})));
    f.Push(Rtp(5, 6000, false, {0x06, 5}));
    f.Push(Rtp(6, 9000, true, {0x41, 7}));
    ASSERT_EQ(f.m_out.size(), 3u);
    EXPECT_EQ(f.m_out[0].m_data, Cat({kSc, sps, kSc, pps, kSc, {0x65, 1, 2, 3, 4}}));
    EXPECT_TRUE(f.m_out[0].m_key);
    EXPECT_EQ(f.m_out[0].m_time, 3000u);
    EXPECT_EQ(f.m_out[1].m_data, Cat({kSc, sps, kSc, pps, kSc, {0x65, 9}, kSc, {0x06, 5}}));
    EXPECT_TRUE(f.m_out[1].m_key);
    EXPECT_EQ(f.m_out[2].m_data, Cat({kSc, {0x41, 7}}));
    EXPECT_FALSE(f.m_out[2].m_key);
}

TEST(H264Depacketizer, LossInsideAFragmentAndMalformedLengthsDropOnlyWhatTheyTouch) {
    CFeeder f{MakeVideoDepacketizer(Format("H264"), 1000)};
    f.Push(Rtp(1, 100, false, {0x41, 1}));
    f.Push(Rtp(2, 100, false, {0x5C, 0x81, 2}));  // a fragment begins; its middle (3) is lost
    f.Push(Rtp(4, 100, true, {0x5C, 0x41, 4}));
    // A STAP-A whose second size runs past the packet: the first unit stays.
    f.Push(Rtp(5, 200, true, {0x18, 0, 2, 0x41, 5, 0, 9, 0x41}));
    // A fragment header with nothing behind, an empty payload, a middle without a start.
    f.Push(Rtp(6, 300, false, {0x5C}));
    f.Push(Rtp(7, 300, false, {}));
    f.Push(Rtp(8, 300, true, {0x5C, 0x01, 8}));
    ASSERT_EQ(f.m_out.size(), 2u);
    EXPECT_EQ(f.m_out[0].m_data, Cat({kSc, {0x41, 1}}));
    EXPECT_EQ(f.m_out[1].m_data, Cat({kSc, {0x41, 5}}));
}

TEST(H264Depacketizer, AFrameLargerThanTheRecorderTakesIsRefusedBySize) {
    CFeeder f{MakeVideoDepacketizer(Format("H264"), 16)};
    f.Push(Rtp(1, 100, false, Bytes(10, 0x41)));
    f.Push(Rtp(2, 100, true, Bytes(10, 0x41)));
    f.Push(Rtp(3, 200, true, {0x41, 1}));
    ASSERT_EQ(f.m_out.size(), 2u);
    EXPECT_TRUE(f.m_out[0].m_data.empty());
    EXPECT_EQ(f.m_out[0].m_refused_bytes, 28u);
    EXPECT_EQ(f.m_out[1].m_data, Cat({kSc, {0x41, 1}}));
}

TEST(H265Depacketizer, AggregateAndFragmentWithTwoByteHeaders) {
    const Bytes vps = {0x40, 0x01, 0xA};
    const Bytes sps = {0x42, 0x01, 0xB};
    CFeeder f{MakeVideoDepacketizer(Format("H265"), 1000)};
    f.Push(Rtp(1, 0, false, Cat({{0x60, 0x01, 0, 3}, vps, {0, 3}, sps})));
    f.Push(Rtp(2, 0, false, {0x62, 0x01, 0x93, 1}));  // FU start of an IDR_W_RADL (19)
    f.Push(Rtp(3, 0, true, {0x62, 0x01, 0x53, 2}));
    f.Push(Rtp(4, 3600, true, {0x02, 0x01, 3}));  // TRAIL_R
    ASSERT_EQ(f.m_out.size(), 2u);
    EXPECT_EQ(f.m_out[0].m_data, Cat({kSc, vps, kSc, sps, kSc, {0x26, 0x01, 1, 2}}));
    EXPECT_TRUE(f.m_out[0].m_key);
    EXPECT_FALSE(f.m_out[1].m_key);
    EXPECT_FALSE(MakeVideoDepacketizer(Format("H265", {{"sprop-max-don-diff", "2"}}), 1000));
}

TEST(Mpeg4Depacketizer, FramesEndAtTheMarkerAndIntraFramesGetTheConfiguration) {
    CFeeder f{MakeVideoDepacketizer(Format("MP4V-ES", {{"config", "000001B0F5000001200084"}}), 1000)};
    f.Push(Rtp(1, 0, false, {0, 0, 1, 0xB6, 0x10}));  // an I-VOP (coding type 0) in two packets
    f.Push(Rtp(2, 0, true, {0x22}));
    f.Push(Rtp(3, 3600, true, {0, 0, 1, 0xB6, 0x50}));  // a P-VOP
    ASSERT_EQ(f.m_out.size(), 2u);
    EXPECT_EQ(f.m_out[0].m_data, (Bytes{0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0x20, 0, 0x84, 0, 0, 1, 0xB6, 0x10, 0x22}));
    EXPECT_TRUE(f.m_out[0].m_key);
    EXPECT_EQ(f.m_out[1].m_data, (Bytes{0, 0, 1, 0xB6, 0x50}));
    EXPECT_FALSE(f.m_out[1].m_key);
}

TEST(AacDepacketizer, AccessUnitsComeOutAdtsFramedAlsoWhenFragmented) {
    std::optional<CAacConfig> aac;
    // AAC-LC, 16 kHz (index 8), mono: 0x14 0x08.
    CFeeder f{MakeAudioDepacketizer(Format("MPEG4-GENERIC", {{"mode", "AAC-hbr"},
                                                             {"sizelength", "13"},
                                                             {"indexlength", "3"},
                                                             {"indexdeltalength", "3"},
                                                             {"config", "1408"}}),
                                    &aac)};
    ASSERT_TRUE(aac);
    EXPECT_EQ(aac->m_samplerate, 16000);
    // Two units (2 and 1 bytes) in one packet: AU-headers-length 32 bits, sizes << 3.
    f.Push(Rtp(1, 1000, true, {0, 32, 0, 2 << 3, 0, 1 << 3, 0xA, 0xB, 0xC}, 97));
    // One unit of 3 bytes over two packets, then a unit whose size is larger than the packet and that
    // never completes (the next packet belongs to a later time).
    f.Push(Rtp(2, 3048, false, {0, 16, 0, 3 << 3, 1, 2}, 97));
    f.Push(Rtp(3, 3048, true, {0, 16, 0, 3 << 3, 3}, 97));
    f.Push(Rtp(4, 4072, false, {0, 16, 0, 9 << 3, 1}, 97));
    f.Push(Rtp(5, 5096, true, {0, 16, 0x10, 0, 1}, 97));      // says 512 bytes, holds 1
    f.Push(Rtp(6, 6120, true, {0, 200, 0, 1}, 97));           // headers past the packet
    f.Push(Rtp(7, 7144, false, {0, 16, 0xFF, 0xF8, 1}, 97));  // 8191 bytes: more than ADTS carries
    ASSERT_EQ(f.m_out.size(), 3u);
    EXPECT_EQ(f.m_out[0].m_time, 1000u);
    EXPECT_EQ(f.m_out[1].m_time, 2024u);
    EXPECT_EQ(f.m_out[2].m_time, 3048u);
    EXPECT_EQ(Bytes(f.m_out[1].m_data.begin() + 7, f.m_out[1].m_data.end()), (Bytes{0xC}));
    EXPECT_EQ(Bytes(f.m_out[2].m_data.begin() + 7, f.m_out[2].m_data.end()), (Bytes{1, 2, 3}));
    ASSERT_TRUE(IsAdtsFrame(f.m_out[0].m_data.data(), f.m_out[0].m_data.size()));
    EXPECT_EQ(f.m_out[0].m_data.size(), 9u);
}

TEST(G711Depacketizer, ALawComesOutAsMuLaw) {
    for (const auto& [alaw, mulaw] : {std::pair<std::uint8_t, std::uint8_t>{0xD5, 0xFE}, {0x55, 0x7E}, {0xAA, 0x80}}) {
        EXPECT_EQ(ALawToMuLaw(alaw), mulaw) << int{alaw};
    }
    CFeeder f{MakeAudioDepacketizer(Format("PCMA"), nullptr)};
    f.Push(Rtp(1, 160, false, {0xD5, 0x55}, 8));
    ASSERT_EQ(f.m_out.size(), 1u);
    EXPECT_EQ(f.m_out[0].m_data, (Bytes{0xFE, 0x7E}));
}

TEST(Sdp, StreamsFormatsAndControls) {
    const std::string text =
        "v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=cam\r\na=control:*\r\n"
        "m=video 0 RTP/AVP 96\r\nb=AS:4000\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\n"
        "a=fmtp:96 packetization-mode=1; Sprop-Parameter-Sets=Z0IAHg==,aM4=\r\na=control:trackID=1\r\n"
        "m=audio 0 RTP/AVP 8\r\na=control:rtsp://other/track2\r\n"
        "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000/2\r\n";
    const auto sdp = ParseSdp(text);
    ASSERT_TRUE(sdp);
    ASSERT_EQ(sdp->m_media.size(), 3u);
    const CSdpMedia& v = sdp->m_media[0];
    EXPECT_EQ(v.m_format.m_encoding, "H264");
    EXPECT_EQ(v.m_bitrate, 4000000);
    EXPECT_EQ(v.m_framerate, 25.0);
    EXPECT_EQ(FormatConfig(v.m_format), Cat({kSc, {0x67, 0x42, 0x00, 0x1E}, kSc, {0x68, 0xCE}}));
    EXPECT_EQ(sdp->m_media[1].m_format.m_encoding, "PCMA");
    EXPECT_EQ(sdp->m_media[2].m_format.m_encoding, "MPEG4-GENERIC");
    EXPECT_EQ(sdp->m_media[2].m_format.m_channels, 2);
    EXPECT_EQ(ControlUrl("rtsp://h/cam", v.m_control), "rtsp://h/cam/trackID=1");
    EXPECT_EQ(ControlUrl("rtsp://h/cam/", v.m_control), "rtsp://h/cam/trackID=1");
    EXPECT_EQ(ControlUrl("rtsp://h/cam", sdp->m_media[1].m_control), "rtsp://other/track2");
    EXPECT_EQ(ControlUrl("rtsp://h/cam", sdp->m_control), "rtsp://h/cam");
    EXPECT_FALSE(ParseSdp("RTSP/1.0 200 OK\r\n"));
}

TEST(RtspStream, PacketsAndMessagesAreSplitWithinTheirBounds) {
    const std::string answer = "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: 4\r\n\r\nv=0\n";
    Bytes stream = {'$', 1, 0, 2, 0xA, 0xB};
    stream.insert(stream.end(), answer.begin(), answer.end());
    CStreamPiece p = SplitStream(stream.data(), stream.size());
    ASSERT_EQ(p.m_kind, CStreamPiece::EKind::Packet);
    EXPECT_EQ(p.m_channel, 1);
    EXPECT_EQ(Bytes(p.m_data, p.m_data + p.m_size), (Bytes{0xA, 0xB}));
    p = SplitStream(stream.data() + 6, stream.size() - 6);
    ASSERT_EQ(p.m_kind, CStreamPiece::EKind::Message);
    EXPECT_EQ(p.m_message.m_status, 200);
    EXPECT_EQ(p.m_message.Header("cseq"), "3");
    EXPECT_EQ(p.m_message.m_body, "v=0\n");
    EXPECT_EQ(p.m_consumed, answer.size());
    // Not yet whole: a packet's length past what came, a body not all there.
    EXPECT_EQ(SplitStream(stream.data(), 5).m_kind, CStreamPiece::EKind::NeedMore);
    EXPECT_EQ(SplitStream(stream.data() + 6, stream.size() - 7).m_kind, CStreamPiece::EKind::NeedMore);
    const std::string huge = "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n";
    const std::string negative = "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n";
    const std::string endless = "RTSP/1.0 200 OK\r\n" + std::string(kMaxRtspHeadBytes, 'x');
    for (const std::string& bad :
         {huge, negative, endless, std::string("\x01\x02junk"), std::string("HELLO\r\n\r\n")}) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(bad.data());
        EXPECT_EQ(SplitStream(b, bad.size()).m_kind, CStreamPiece::EKind::Malformed) << bad.substr(0, 40);
    }
}

TEST(RtspUrl, LoginHostPortAndTheAddressAskedFor) {
    const auto u = ParseRtspUrl("rtsp://ad%40min:p%3Ass@cam.local:8554/live/1?x=1");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->m_login.m_user, "ad@min");
    EXPECT_EQ(u->m_login.m_password, "p:ss");
    EXPECT_EQ(u->m_host, "cam.local");
    EXPECT_EQ(u->m_port, 8554);
    EXPECT_EQ(u->m_url, "rtsp://cam.local:8554/live/1?x=1");
    const auto v6 = ParseRtspUrl("RTSP://[::1]/cam");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->m_host, "::1");
    EXPECT_EQ(v6->m_port, 554);
    for (const char* bad : {"rtsp://", "rtsp://h:0/", "rtsp://h:99999/", "rtsp://h:1x/", "http://h/", "rtsp://[::1/"}) {
        EXPECT_FALSE(ParseRtspUrl(bad)) << bad;
    }
}

TEST(RtspAuth, BasicAndDigestAnswersAndARefusedLogin) {
    CRtspAuth basic({"admin", "S3cretPw"});
    EXPECT_EQ(basic.Answer("DESCRIBE", "rtsp://h/cam"), "");
    ASSERT_TRUE(basic.Challenge({"Basic realm=\"cam\""}));
    EXPECT_EQ(basic.Answer("DESCRIBE", "rtsp://h/cam"), "Basic YWRtaW46UzNjcmV0UHc=");
    EXPECT_FALSE(basic.Challenge({"Basic realm=\"cam\""}));  // the same challenge again: refused

    CRtspAuth digest({"admin", "S3cretPw"});
    ASSERT_TRUE(digest.Challenge({"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"abc\""}));
    const std::string a = digest.Answer("DESCRIBE", "rtsp://h/cam");
    EXPECT_NE(a.find("response=\"de526291b40cf2f85df854aced2aa0ba\""), std::string::npos) << a;
    EXPECT_FALSE(digest.Challenge({"Digest realm=\"cam\", nonce=\"abc\""}));
    EXPECT_TRUE(digest.Challenge({"Digest realm=\"cam\", nonce=\"new\", stale=true"}));
    EXPECT_FALSE(CRtspAuth({}).Challenge({"Basic realm=\"cam\""}));  // no login to give
}
