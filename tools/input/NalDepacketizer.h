// H.264 and H.265 over RTP: single NAL unit packets, aggregates (STAP-A; AP) and fragments (FU-A; FU), put
// together into Annex B access units, with the stream's parameter sets ahead of a key frame that has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/input/CodecConfig.h"
#include "tools/input/RtpDepacketizer.h"

namespace vx::tool {

class CNalDepacketizer final : public IRtpDepacketizer {
public:
    // sets: the parameter sets of the session description, in Annex B (may be empty).
    CNalDepacketizer(EVideoCodec codec, std::vector<std::uint8_t> sets, std::size_t maxFrameBytes);
    void Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) override;
    void Flush(std::vector<CRtpFrame>& out) override;

private:
    void DropFragment();
    void Single(const std::uint8_t* unit, std::size_t size);
    void Aggregate(const std::uint8_t* p, std::size_t size, std::size_t skip);
    void Fragment(const std::uint8_t* p, std::size_t size);
    // Appends a unit's start code and header (the first headerSize bytes given), noting its type.
    void BeginUnit(const std::uint8_t* header, std::size_t headerSize);
    void Append(const std::uint8_t* p, std::size_t size);
    std::uint8_t TypeOf(const std::uint8_t* header) const;

    const EVideoCodec m_codec;
    const std::size_t m_max_frame;
    std::size_t m_header_size;          // of a NAL unit: 1 (H.264) or 2 (H.265)
    std::vector<std::uint8_t> m_sets;   // the parameter sets in use, in Annex B
    std::vector<std::uint8_t> m_frame;  // the access unit being gathered, in Annex B (kept for the next)
    std::size_t m_frame_bytes = 0;      // its size, what a refused frame no longer keeps included
    bool m_refused = false;             // it grew past m_max_frame
    bool m_have_frame = false;
    std::uint32_t m_time = 0;
    bool m_key = false;                   // it holds an IDR / IRAP picture
    bool m_has_sets = false;              // it carries a sequence parameter set
    bool m_in_fragment = false;           // a fragmented unit is open at m_fragment_at
    std::size_t m_fragment_at = 0;        // where its start code begins in m_frame
    std::size_t m_fragment_bytes_at = 0;  // m_frame_bytes there
};

}  // namespace vx::tool
