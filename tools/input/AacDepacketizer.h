// AAC over RTP as mpeg4-generic (AU headers of sizelength / indexlength / indexdeltalength bits, as in the
// AAC-hbr and AAC-lbr modes): each access unit, also one fragmented over packets, goes out ADTS-framed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/input/CodecConfig.h"
#include "tools/input/RtpDepacketizer.h"

namespace vx::tool {

struct CAuHeaderLayout {
    std::uint32_t m_size_bits = 13;
    std::uint32_t m_index_bits = 3;
    std::uint32_t m_delta_bits = 3;
    std::uint32_t m_frame_ticks = 1024;  // RTP time of one access unit
};

class CAacDepacketizer final : public IRtpDepacketizer {
public:
    CAacDepacketizer(const CAacConfig& config, const CAuHeaderLayout& layout);
    void Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) override;
    void Flush(std::vector<CRtpFrame>&) override { m_fragment.clear(); }

private:
    void Emit(const std::uint8_t* data, std::size_t size, std::uint32_t time, std::vector<CRtpFrame>& out) const;
    // A packet holding a part of one access unit larger than itself.
    void Continue(const CRtpPacket& packet, const std::uint8_t* data, std::size_t size, std::size_t whole,
                  std::vector<CRtpFrame>& out);

    const CAacConfig m_config;
    const CAuHeaderLayout m_layout;
    std::vector<std::uint8_t> m_fragment;  // of an access unit spread over packets
    std::size_t m_fragment_size = 0;       // its whole size
    std::uint32_t m_fragment_time = 0;
};

}  // namespace vx::tool
