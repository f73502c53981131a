#include "tools/input/NalDepacketizer.h"

#include <utility>

namespace vx::tool {

namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

// H.264 unit types.
constexpr std::uint8_t kH264Idr = 5;
constexpr std::uint8_t kH264Sps = 7;
constexpr std::uint8_t kH264StapA = 24;
constexpr std::uint8_t kH264FuA = 28;
// H.265 unit types.
constexpr std::uint8_t kH265FirstIrap = 16;
constexpr std::uint8_t kH265LastIrap = 21;
constexpr std::uint8_t kH265Sps = 33;
constexpr std::uint8_t kH265Ap = 48;
constexpr std::uint8_t kH265Fu = 49;

}  // namespace

CNalDepacketizer::CNalDepacketizer(EVideoCodec codec, std::vector<std::uint8_t> sets, std::size_t maxFrameBytes)
    : m_codec(codec),
      m_max_frame(maxFrameBytes),
      m_header_size(codec == EVideoCodec::H265 ? 2 : 1),
      m_sets(std::move(sets)) {}

std::uint8_t CNalDepacketizer::TypeOf(const std::uint8_t* header) const {
    return m_codec == EVideoCodec::H265 ? static_cast<std::uint8_t>((header[0] >> 1) & 0x3F)
                                        : static_cast<std::uint8_t>(header[0] & 0x1F);
}

void CNalDepacketizer::Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) {
    if (m_have_frame && packet.m_time != m_time) Flush(out);
    // The rest of a unit whose middle was lost would only mislead a decoder: what came of it goes.
    if (lostBefore) DropFragment();
    m_have_frame = true;
    m_time = packet.m_time;
    const std::uint8_t* p = packet.m_payload;
    const std::size_t n = packet.m_size;
    if (n > m_header_size) {
        const std::uint8_t type = TypeOf(p);
        const bool h265 = m_codec == EVideoCodec::H265;
        if (type == (h265 ? kH265Ap : kH264StapA)) {
            Aggregate(p, n, m_header_size);
        } else if (type == (h265 ? kH265Fu : kH264FuA)) {
            Fragment(p, n);
        } else if (h265 ? type < kH265Ap : type >= 1 && type < kH264StapA) {
            Single(p, n);
        }  // other packet kinds (STAP-B, MTAP, FU-B, PACI) are not sent to a unicast client: left out
    }
    if (packet.m_marker) Flush(out);
}

void CNalDepacketizer::DropFragment() {
    if (!m_in_fragment) return;
    if (!m_refused) m_frame.resize(m_fragment_at);
    m_frame_bytes = m_fragment_bytes_at;
    m_in_fragment = false;
}

void CNalDepacketizer::Single(const std::uint8_t* unit, std::size_t size) {
    DropFragment();  // one that never ended
    BeginUnit(unit, m_header_size);
    Append(unit + m_header_size, size - m_header_size);
}

// Units behind the packet's own header, each after its 16-bit size.
void CNalDepacketizer::Aggregate(const std::uint8_t* p, std::size_t size, std::size_t skip) {
    std::size_t at = skip;
    while (at + 2 <= size) {
        const std::size_t unit = (std::size_t{p[at]} << 8) | p[at + 1];
        at += 2;
        if (unit <= m_header_size || unit > size - at) return;  // a size past the packet: the rest is dropped
        Single(p + at, unit);
        at += unit;
    }
}

void CNalDepacketizer::Fragment(const std::uint8_t* p, std::size_t size) {
    // H.264: indicator, FU header (S E R type). H.265: two-byte payload header, FU header (S E type).
    const std::size_t fuAt = m_header_size;
    if (size <= fuAt + 1) return;
    const std::uint8_t fu = p[fuAt];
    const bool start = (fu & 0x80) != 0;
    const bool end = (fu & 0x40) != 0;
    if (start) {
        DropFragment();  // one that never ended
        std::uint8_t header[2];
        if (m_codec == EVideoCodec::H265) {
            header[0] = static_cast<std::uint8_t>((p[0] & 0x81) | ((fu & 0x3F) << 1));
            header[1] = p[1];
        } else {
            header[0] = static_cast<std::uint8_t>((p[0] & 0xE0) | (fu & 0x1F));
        }
        m_fragment_at = m_frame.size();
        m_fragment_bytes_at = m_frame_bytes;
        m_in_fragment = true;
        BeginUnit(header, m_header_size);
    } else if (!m_in_fragment) {
        return;  // its start was lost
    }
    Append(p + fuAt + 1, size - fuAt - 1);
    if (end) m_in_fragment = false;
}

void CNalDepacketizer::BeginUnit(const std::uint8_t* header, std::size_t headerSize) {
    const std::uint8_t type = TypeOf(header);
    if (m_codec == EVideoCodec::H265) {
        m_key = m_key || (type >= kH265FirstIrap && type <= kH265LastIrap);
        m_has_sets = m_has_sets || type == kH265Sps;
    } else {
        m_key = m_key || type == kH264Idr;
        m_has_sets = m_has_sets || type == kH264Sps;
    }
    Append(kStartCode, sizeof kStartCode);
    Append(header, headerSize);
}

void CNalDepacketizer::Append(const std::uint8_t* p, std::size_t size) {
    m_frame_bytes += size;
    if (m_refused) return;
    if (m_frame_bytes + m_sets.size() > m_max_frame) {
        m_refused = true;
        m_frame.clear();
        m_frame.shrink_to_fit();
        return;
    }
    m_frame.insert(m_frame.end(), p, p + size);
}

void CNalDepacketizer::Flush(std::vector<CRtpFrame>& out) {
    DropFragment();  // a unit whose end never came
    if (m_frame_bytes > 0) {
        CRtpFrame f;
        f.m_time = m_time;
        f.m_key = m_key;
        if (m_refused) {
            f.m_refused_bytes = m_frame_bytes;
        } else {
            // Copied out at its size: the gathering buffer stays, and a frame held in a queue wastes nothing.
            const bool addSets = m_key && !m_has_sets;
            if (m_key && m_has_sets) m_sets = ConfigToAnnexB(m_codec, m_frame);  // the sets in use from now
            f.m_data.reserve((addSets ? m_sets.size() : 0) + m_frame.size());
            if (addSets) f.m_data.assign(m_sets.begin(), m_sets.end());
            f.m_data.insert(f.m_data.end(), m_frame.begin(), m_frame.end());
        }
        out.push_back(std::move(f));
    }
    m_frame.clear();
    m_frame_bytes = 0;
    m_refused = false;
    m_have_frame = false;
    m_key = false;
    m_has_sets = false;
    m_in_fragment = false;
}

}  // namespace vx::tool
