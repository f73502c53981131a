// The parts of a session description (the answer to DESCRIBE) that a recording needs: each stream's kind,
// format and control address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/input/RtpDepacketizer.h"

namespace vx::tool {

struct CSdpMedia {
    std::string m_kind;  // "video", "audio", ...
    std::int32_t m_payload_type = -1;
    CRtpFormat m_format;
    std::string m_control;       // a=control, as it stands
    double m_framerate = 0;      // a=framerate; 0: not given
    std::int32_t m_bitrate = 0;  // b=AS in bits per second; 0: not given
};

struct CSdp {
    std::string m_control;  // the session's a=control
    std::vector<CSdpMedia> m_media;
};

// Empty when the text is no session description (no "v=0" first); lines it does not know are passed over.
std::optional<CSdp> ParseSdp(const std::string& text);

// The address of a stream: its control as it stands when absolute, else against the base (the answer's
// Content-Base, Content-Location or the address asked for).
std::string ControlUrl(const std::string& base, const std::string& control);

}  // namespace vx::tool
