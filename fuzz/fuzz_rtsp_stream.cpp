// A camera's bytes as the tool's RTSP client takes them: the interleaved stream split into packets and
// messages, each packet parsed as RTP (and RTCP) and handed to one of the depacketizers, a message's body
// read as a session description. The first byte picks the depacketizer; nothing may be read out of
// bounds, and every frame that comes out must stay within the bound it was given.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/input/RtpDepacketizer.h"
#include "tools/input/RtpPacket.h"
#include "tools/input/RtspMessage.h"
#include "tools/input/Sdp.h"

namespace {

constexpr std::size_t kMaxFrame = 64 * 1024;

std::unique_ptr<vx::tool::IRtpDepacketizer> Pick(std::uint8_t which) {
    vx::tool::CRtpFormat f;
    f.m_clock_rate = 90000;
    switch (which % 5) {
        case 0:
            f.m_encoding = "H264";
            f.m_fmtp["sprop-parameter-sets"] = "Z0IAHg==,aM4=";
            break;
        case 1: f.m_encoding = "H265"; break;
        case 2:
            f.m_encoding = "MP4V-ES";
            f.m_fmtp["config"] = "000001B0F5";
            break;
        case 3: f.m_encoding = "PCMA"; break;
        default:
            f.m_encoding = "MPEG4-GENERIC";
            f.m_fmtp = {{"sizelength", "13"}, {"indexlength", "3"}, {"indexdeltalength", "3"}, {"config", "1408"}};
    }
    if (which % 5 < 3) return vx::tool::MakeVideoDepacketizer(f, kMaxFrame);
    std::optional<vx::tool::CAacConfig> aac;
    return vx::tool::MakeAudioDepacketizer(f, &aac);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::unique_ptr<vx::tool::IRtpDepacketizer> depay = Pick(data[0]);
    vx::tool::CRtpSequence sequence;
    std::vector<vx::tool::CRtpFrame> out;
    std::size_t at = 1;
    while (at < size) {
        const vx::tool::CStreamPiece piece = vx::tool::SplitStream(data + at, size - at);
        if (piece.m_kind == vx::tool::CStreamPiece::EKind::NeedMore ||
            piece.m_kind == vx::tool::CStreamPiece::EKind::Malformed) {
            break;
        }
        at += piece.m_consumed;
        if (piece.m_kind == vx::tool::CStreamPiece::EKind::Message) {
            (void)vx::tool::ParseSdp(piece.m_message.m_body);
            continue;
        }
        if ((piece.m_channel & 1) != 0) {
            (void)vx::tool::RtcpSaysBye(piece.m_data, piece.m_size);
            continue;
        }
        vx::tool::CRtpPacket packet;
        if (!vx::tool::ParseRtp(piece.m_data, piece.m_size, &packet)) continue;
        const auto order = sequence.Note(packet.m_sequence);
        if (order == vx::tool::CRtpSequence::EOrder::Late) continue;
        depay->Push(packet, order == vx::tool::CRtpSequence::EOrder::AfterGap, out);
    }
    depay->Flush(out);
    for (const vx::tool::CRtpFrame& f : out) {
        if (f.m_data.size() > kMaxFrame + 64) std::abort();
    }
    return 0;
}
