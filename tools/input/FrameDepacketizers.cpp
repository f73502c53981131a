/*
 * Turns RTP payloads into frames for formats that need no unpacking. MPEG-4 packets gather until
 * the marker or a new time stamp, and the flush then decides key frame, added configuration or
 * refusal for size. G.711 holds no state between packets: each non-empty one becomes a key frame
 * at once, with A-law bytes converted through a table.
 */
#include "tools/input/FrameDepacketizers.h"

#include <array>
#include <utility>

#include "vexmora/Frames.h"

namespace vx::tool {

namespace {

constexpr std::uint8_t kVopStart = 0xB6;
constexpr std::uint8_t kFirstVolStart = 0x20;
constexpr std::uint8_t kLastVolStart = 0x2F;

bool HasVol(const std::uint8_t* data, std::size_t size) {
    // NextUnit gives the position just after a start code, so data[at] is the code's type byte.
    // The search ends at the first VOP: a VOL behind it would come too late for that picture.
    for (std::size_t at = vexmora::NextUnit(data, size, 0); at != vexmora::kNoUnit && at < size;
         at = vexmora::NextUnit(data, size, at)) {
        if (data[at] >= kFirstVolStart && data[at] <= kLastVolStart) return true;
        if (data[at] == kVopStart) return false;
    }
    return false;
}

// 16-bit linear sample of an A-law byte, and the mu-law byte of a linear sample.
std::int32_t ALawToLinear(std::uint8_t a) {
    a ^= 0x55;
    const std::int32_t exponent = (a >> 4) & 7;
    std::int32_t mantissa = (a & 0x0F) << 4;
    mantissa += exponent == 0 ? 8 : 0x108;
    // Segments 0 and 1 share one step size, so shifting begins at segment 2.
    const std::int32_t magnitude = exponent > 1 ? mantissa << (exponent - 1) : mantissa;
    return (a & 0x80) != 0 ? magnitude : -magnitude;
}

std::uint8_t LinearToMuLaw(std::int32_t sample) {
    constexpr std::int32_t kBias = 0x84;
    constexpr std::int32_t kClip = 32635;
    const bool negative = sample < 0;
    std::int32_t m = negative ? -sample : sample;
    // Clipping first keeps the biased value within 15 bits (32635 + 132 = 32767), so the search
    // below can start at 0x4000. The bias also guarantees that bit 7 or a higher one is set.
    m = (m > kClip ? kClip : m) + kBias;
    std::int32_t exponent = 7;
    for (std::int32_t mask = 0x4000; (m & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const std::int32_t mantissa = (m >> (exponent + 3)) & 0x0F;
    const auto byte = static_cast<std::uint8_t>((exponent << 4) | mantissa);
    // Mu-law bytes are sent inverted. Example: A-law 0xD5 is sample 8; 8 + 132 = 140 gives
    // exponent 0, mantissa 1, and 0x01 inverts to 0xFE.
    return static_cast<std::uint8_t>(~(negative ? byte | 0x80 : byte));
}

std::array<std::uint8_t, 256> MakeALawTable() {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = LinearToMuLaw(ALawToLinear(static_cast<std::uint8_t>(i)));
    return t;
}

}  // namespace

std::uint8_t ALawToMuLaw(std::uint8_t alaw) {
    // Built on the first call; concurrent first callers wait for it.
    static const std::array<std::uint8_t, 256> table = MakeALawTable();
    return table[alaw];
}

bool IsMpeg4IntraFrame(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = vexmora::NextUnit(data, size, 0); at != vexmora::kNoUnit && at < size;
         at = vexmora::NextUnit(data, size, at)) {
        // The first VOP decides: the top two bits after its start code are its coding type, 0
        // being intra.
        if (data[at] == kVopStart) return at + 1 < size && (data[at + 1] >> 6) == 0;
    }
    return false;
}

CMpeg4Depacketizer::CMpeg4Depacketizer(std::vector<std::uint8_t> config, std::size_t maxFrameBytes)
    : m_config(std::move(config)), m_max_frame(maxFrameBytes) {}

void CMpeg4Depacketizer::Push(const CRtpPacket& packet, bool, std::vector<CRtpFrame>& out) {
    // Covers a lost marker: the old frame must go out before m_time is overwritten.
    if (m_have_frame && packet.m_time != m_time) Flush(out);
    m_have_frame = true;
    m_time = packet.m_time;
    m_frame_bytes += packet.m_size;
    // Bytes past the limit are counted but not stored, which bounds memory and keeps the frame
    // refused until the flush. The configuration counts too, since it may be put in front.
    if (m_frame_bytes + m_config.size() <= m_max_frame) {
        m_frame.insert(m_frame.end(), packet.m_payload, packet.m_payload + packet.m_size);
    }
    if (packet.m_marker) Flush(out);
}

void CMpeg4Depacketizer::Flush(std::vector<CRtpFrame>& out) {
    if (m_frame_bytes > 0) {
        CRtpFrame f;
        f.m_time = m_time;
        if (m_frame_bytes + m_config.size() > m_max_frame) {
            // A refused frame goes out without data, reporting the size it had.
            f.m_refused_bytes = m_frame_bytes;
        } else {
            f.m_key = IsMpeg4IntraFrame(m_frame.data(), m_frame.size());
            const bool addConfig = f.m_key && !HasVol(m_frame.data(), m_frame.size());
            f.m_data.reserve((addConfig ? m_config.size() : 0) + m_frame.size());
            if (addConfig) f.m_data.assign(m_config.begin(), m_config.end());
            f.m_data.insert(f.m_data.end(), m_frame.begin(), m_frame.end());
        }
        out.push_back(std::move(f));
    }
    // clear() keeps the capacity for the next frame.
    m_frame.clear();
    m_frame_bytes = 0;
    m_have_frame = false;
}

void CG711Depacketizer::Push(const CRtpPacket& packet, bool, std::vector<CRtpFrame>& out) {
    if (packet.m_size == 0) return;
    CRtpFrame f;
    f.m_time = packet.m_time;
    f.m_key = true;
    f.m_data.assign(packet.m_payload, packet.m_payload + packet.m_size);
    if (m_alaw) {
        for (std::uint8_t& b : f.m_data) b = ALawToMuLaw(b);
    }
    out.push_back(std::move(f));
}

}  // namespace vx::tool
