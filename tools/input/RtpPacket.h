// RTP packets as they come off a connection: the fixed header read with every length checked, and the
// sequence numbers followed to count what the network lost.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::tool {

struct CRtpPacket {
    std::uint8_t m_payload_type = 0;
    bool m_marker = false;
    std::uint16_t m_sequence = 0;
    std::uint32_t m_time = 0;
    std::uint32_t m_ssrc = 0;
    const std::uint8_t* m_payload = nullptr;  // within the bytes parsed; valid while they are
    std::size_t m_size = 0;
};

// The packet in data[0, length): false when it is no version-2 RTP packet or its CSRC list, extension or
// padding reach past its end.
bool ParseRtp(const std::uint8_t* data, std::size_t length, CRtpPacket* packet);

// True when an RTCP compound packet holds a BYE (the sender's stream ends).
bool RtcpSaysBye(const std::uint8_t* data, std::size_t length);

// A stream's RTP time on a millisecond line: from a base (an RTP time and where it lies on the line),
// signed, so that a frame stamped a little before the base lies before it; the 32-bit counter makes the
// line wrap every WrapMs(), which the input's time line unwraps.
struct CRtpClock {
    double m_ms_per_tick = 1000.0 / 90000.0;
    std::uint32_t m_base = 0;
    double m_base_ms = 0.0;
    double Ms(std::uint32_t time) const {
        return static_cast<double>(static_cast<std::int32_t>(time - m_base)) * m_ms_per_tick + m_base_ms;
    }
    double WrapMs() const { return 4294967296.0 * m_ms_per_tick; }
};

// The sequence numbers of one stream: gaps counted as lost packets, late or repeated packets told apart.
class CRtpSequence {
public:
    enum class EOrder { First, Next, AfterGap, Late };
    // The order of a packet with this number against those before; a gap adds to Lost().
    EOrder Note(std::uint16_t sequence);
    std::int64_t Lost() const { return m_lost; }

private:
    bool m_have = false;
    std::uint16_t m_last = 0;
    std::int64_t m_lost = 0;
};

}  // namespace vx::tool
