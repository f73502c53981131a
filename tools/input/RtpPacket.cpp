#include "tools/input/RtpPacket.h"

namespace vx::tool {

namespace {

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A jump of the sequence forward by up to this is a gap; further, or backwards, the packet is late (or the
// sender restarted its numbers, which the next packets then follow).
constexpr std::uint16_t kLargestGap = 3000;

}  // namespace

bool ParseRtp(const std::uint8_t* data, std::size_t length, CRtpPacket* packet) {
    if (data == nullptr || length < 12 || (data[0] >> 6) != 2) return false;
    std::size_t head = 12 + 4 * std::size_t{static_cast<std::uint8_t>(data[0] & 0x0F)};
    if (head > length) return false;
    if ((data[0] & 0x10) != 0) {  // header extension: 4 bytes, then its length in 32-bit words
        if (head + 4 > length) return false;
        head += 4 + 4 * std::size_t{Be16(data + head + 2)};
        if (head > length) return false;
    }
    std::size_t end = length;
    if ((data[0] & 0x20) != 0) {  // padding: its count is the last byte, itself included
        const std::size_t pad = data[length - 1];
        if (pad == 0 || pad > end - head) return false;
        end -= pad;
    }
    packet->m_marker = (data[1] & 0x80) != 0;
    packet->m_payload_type = static_cast<std::uint8_t>(data[1] & 0x7F);
    packet->m_sequence = Be16(data + 2);
    packet->m_time = Be32(data + 4);
    packet->m_ssrc = Be32(data + 8);
    packet->m_payload = data + head;
    packet->m_size = end - head;
    return true;
}

bool RtcpSaysBye(const std::uint8_t* data, std::size_t length) {
    std::size_t at = 0;
    while (data != nullptr && at + 4 <= length) {
        if ((data[at] >> 6) != 2) return false;
        if (data[at + 1] == 203) return true;
        at += 4 * (std::size_t{Be16(data + at + 2)} + 1);
    }
    return false;
}

CRtpSequence::EOrder CRtpSequence::Note(std::uint16_t sequence) {
    if (!m_have) {
        m_have = true;
        m_last = sequence;
        return EOrder::First;
    }
    const auto step = static_cast<std::uint16_t>(sequence - m_last);
    if (step == 0 || step > kLargestGap) {
        // Late, repeated, or a restart: a restart goes on from here once it is clearly no stray packet.
        if (step > kLargestGap && static_cast<std::uint16_t>(m_last - sequence) > kLargestGap) m_last = sequence;
        return EOrder::Late;
    }
    m_last = sequence;
    if (step == 1) return EOrder::Next;
    m_lost += step - 1;
    return EOrder::AfterGap;
}

}  // namespace vx::tool
