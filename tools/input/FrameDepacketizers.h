// The formats whose RTP packets carry a frame's bytes as they stand: MPEG-4 Part 2 video (a frame's
// packets end at the marker or a new time stamp) and G.711 (each packet its samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/input/RtpDepacketizer.h"

namespace vx::tool {

class CMpeg4Depacketizer final : public IRtpDepacketizer {
public:
    // config: the VOL headers of the session description (may be empty), put ahead of an intra frame
    // that carries none.
    CMpeg4Depacketizer(std::vector<std::uint8_t> config, std::size_t maxFrameBytes);
    void Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) override;
    void Flush(std::vector<CRtpFrame>& out) override;

private:
    const std::vector<std::uint8_t> m_config;
    const std::size_t m_max_frame;
    std::vector<std::uint8_t> m_frame;  // being gathered (kept for the next)
    std::size_t m_frame_bytes = 0;
    bool m_have_frame = false;
    std::uint32_t m_time = 0;
};

class CG711Depacketizer final : public IRtpDepacketizer {
public:
    explicit CG711Depacketizer(bool alaw) : m_alaw(alaw) {}
    void Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) override;
    void Flush(std::vector<CRtpFrame>&) override {}

private:
    const bool m_alaw;  // A-law, delivered as mu-law
};

// The mu-law byte of an A-law one (by the conversion table of G.711 itself).
std::uint8_t ALawToMuLaw(std::uint8_t alaw);

// The key frames of MPEG-4 Part 2: a frame with an intra-coded VOP.
bool IsMpeg4IntraFrame(const std::uint8_t* data, std::size_t size);

}  // namespace vx::tool
