// The frames carried in a stream of RTP packets: H.264 and H.265 (single units, aggregates, fragments) in
// Annex B, MPEG-4 Part 2 video, G.711 (A-law turned into mu-law, the one the recorder takes) and AAC
// (mpeg4-generic access units, ADTS-framed). Every length the peer sends is checked against the packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/input/CodecConfig.h"
#include "tools/input/RtpPacket.h"

namespace vx::tool {

// One frame out of a depacketizer, stamped in the stream's RTP clock.
struct CRtpFrame {
    std::vector<std::uint8_t> m_data;
    std::uint32_t m_time = 0;
    bool m_key = false;
    std::size_t m_refused_bytes = 0;  // larger than the recorder takes: its size (m_data stays empty)
};

// What a session description says of a stream's format.
struct CRtpFormat {
    std::string m_encoding;  // upper case: "H264", "H265", "MP4V-ES", "PCMU", "PCMA", "MPEG4-GENERIC"
    std::int32_t m_clock_rate = 0;
    std::int32_t m_channels = 1;
    std::map<std::string, std::string> m_fmtp;  // the format parameters, names in lower case
};

class IRtpDepacketizer {
public:
    virtual ~IRtpDepacketizer() = default;
    // A packet in sequence order; lostBefore: packets went missing just before it. Whole frames go to out.
    virtual void Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) = 0;
    // The end of the stream: a frame still being gathered goes out.
    virtual void Flush(std::vector<CRtpFrame>& out) = 0;
};

// The codec configuration a format's parameters carry (sprop-parameter-sets, sprop-vps/sps/pps, config=),
// in the form ConfigToAnnexB takes; empty when there is none or it is malformed.
std::vector<std::uint8_t> FormatConfig(const CRtpFormat& format);

// Video: frames larger than maxFrameBytes are refused (told by size, not kept). Empty for a format not
// handled here.
std::unique_ptr<IRtpDepacketizer> MakeVideoDepacketizer(const CRtpFormat& format, std::size_t maxFrameBytes);
// Audio; for AAC, *aac gets what the ADTS headers carry. Empty for a format not handled, or AAC whose
// parameters ADTS cannot carry.
std::unique_ptr<IRtpDepacketizer> MakeAudioDepacketizer(const CRtpFormat& format, std::optional<CAacConfig>* aac);

}  // namespace vx::tool
