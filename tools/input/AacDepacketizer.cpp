#include "tools/input/AacDepacketizer.h"

namespace vx::tool {

namespace {

// Reads bit fields most significant bit first from data[0, size); false once a field runs past the end.
class CBits {
public:
    CBits(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}
    bool Read(std::uint32_t count, std::uint32_t* value) {
        if (count > 32 || m_pos + count > m_bits) return false;
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < count; ++i, ++m_pos)
            v = (v << 1) | ((std::uint32_t{m_data[m_pos / 8]} >> (7 - m_pos % 8)) & 1u);
        *value = v;
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_pos = 0;
};

// The most access units one packet may list (a sender that lists more is broken or hostile).
constexpr std::size_t kMostUnits = 128;
// The largest access unit an ADTS frame can carry (13 bits of frame length, less its 7-byte header): a
// fragmented unit said to be larger is never gathered.
constexpr std::size_t kMostUnitBytes = 8191 - 7;

}  // namespace

CAacDepacketizer::CAacDepacketizer(const CAacConfig& config, const CAuHeaderLayout& layout)
    : m_config(config), m_layout(layout) {}

void CAacDepacketizer::Emit(const std::uint8_t* data, std::size_t size, std::uint32_t time,
                            std::vector<CRtpFrame>& out) const {
    const auto header = BuildAdtsHeader(m_config, size);
    if (!header || size == 0) return;
    CRtpFrame f;
    f.m_time = time;
    f.m_key = true;
    f.m_data.reserve(header->size() + size);
    f.m_data.assign(header->begin(), header->end());
    f.m_data.insert(f.m_data.end(), data, data + size);
    out.push_back(std::move(f));
}

void CAacDepacketizer::Push(const CRtpPacket& packet, bool lostBefore, std::vector<CRtpFrame>& out) {
    if (lostBefore) m_fragment.clear();  // a unit missing a part is no unit
    const std::uint8_t* p = packet.m_payload;
    const std::size_t n = packet.m_size;
    if (n < 2) return;
    const std::size_t headerBits = (std::size_t{p[0]} << 8) | p[1];
    const std::size_t headerBytes = (headerBits + 7) / 8;
    if (2 + headerBytes > n) return;
    CBits bits(p + 2, headerBytes);
    std::uint32_t sizes[kMostUnits];
    std::size_t units = 0;
    std::size_t used = 0;
    while (units < kMostUnits && used + m_layout.m_size_bits <= headerBits) {
        const std::uint32_t indexBits = units == 0 ? m_layout.m_index_bits : m_layout.m_delta_bits;
        std::uint32_t index = 0;
        if (!bits.Read(m_layout.m_size_bits, &sizes[units]) || !bits.Read(indexBits, &index)) break;
        used += m_layout.m_size_bits + indexBits;
        ++units;
    }
    const std::uint8_t* data = p + 2 + headerBytes;
    const std::size_t left = n - 2 - headerBytes;
    if (units == 1 && (sizes[0] > left || !m_fragment.empty())) {
        Continue(packet, data, left, sizes[0], out);
        return;
    }
    m_fragment.clear();
    std::size_t at = 0;
    for (std::size_t i = 0; i < units; ++i) {
        if (sizes[i] > left - at) return;  // a size past the packet: the rest is dropped
        Emit(data + at, sizes[i], packet.m_time + static_cast<std::uint32_t>(i) * m_layout.m_frame_ticks, out);
        at += sizes[i];
    }
}

void CAacDepacketizer::Continue(const CRtpPacket& packet, const std::uint8_t* data, std::size_t size, std::size_t whole,
                                std::vector<CRtpFrame>& out) {
    if (!m_fragment.empty() && (packet.m_time != m_fragment_time || whole != m_fragment_size)) m_fragment.clear();
    if (whole > kMostUnitBytes) return;
    if (m_fragment.empty()) {
        m_fragment_size = whole;
        m_fragment_time = packet.m_time;
    }
    if (size > m_fragment_size - m_fragment.size()) {
        m_fragment.clear();  // more than the unit holds
        return;
    }
    m_fragment.insert(m_fragment.end(), data, data + size);
    if (m_fragment.size() == m_fragment_size || packet.m_marker) {
        if (m_fragment.size() == m_fragment_size) Emit(m_fragment.data(), m_fragment.size(), m_fragment_time, out);
        m_fragment.clear();
    }
}

}  // namespace vx::tool
