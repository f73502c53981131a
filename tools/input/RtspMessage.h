// What comes over an RTSP connection once media is interleaved in it: RTSP messages (answers, and the
// server's own requests) and binary packets ('$', channel, 16-bit length). The peer's bytes are outside
// input: a message's head and body are bounded, and nothing is read past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::tool {

// Heads and bodies longer than these end the connection.
constexpr std::size_t kMaxRtspHeadBytes = 16 * 1024;
constexpr std::size_t kMaxRtspBodyBytes = 64 * 1024;

struct CRtspMessage {
    bool m_request = false;     // a request of the server's (its method in m_method); else an answer
    std::int32_t m_status = 0;  // of an answer
    std::string m_method;
    std::vector<std::pair<std::string, std::string>> m_headers;  // names as sent
    std::string m_body;

    // The first header of this name (any case); empty when there is none.
    std::string Header(const std::string& name) const;
    // Every header of this name, in order.
    std::vector<std::string> Headers(const std::string& name) const;
};

struct CStreamPiece {
    enum class EKind { NeedMore, Packet, Message, Malformed };
    EKind m_kind = EKind::NeedMore;
    std::size_t m_consumed = 0;  // bytes the piece took from the head
    // Packet: its channel and bytes, within those given.
    std::uint8_t m_channel = 0;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    CRtspMessage m_message;  // Message
    std::string m_why;       // Malformed
};

// The piece at the head of data[0, size).
CStreamPiece SplitStream(const std::uint8_t* data, std::size_t size);

// A header's parameters: "a=1;b=\"x\"" as name (lower case) and value (quotes taken off); a part with no
// '=' has an empty value.
std::vector<std::pair<std::string, std::string>> HeaderParams(const std::string& value, char separator);

}  // namespace vx::tool
