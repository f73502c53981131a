/*
 * Reads a session description in one pass and joins stream addresses to their base. ParseSdp
 * splits the text into lines; an m= line opens a stream through MediaLine, and the attributes
 * after it go to that stream, or to the session while there is none. RtpMap and Fmtp compare their
 * number with the payload type MediaLine stored, so they depend on the m= line coming first.
 * Unreadable numbers become fallback values and do not fail the parse.
 */
#include "tools/input/Sdp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vx::tool {

namespace {

// More streams than this in one description are left out.
constexpr std::size_t kMostMedia = 16;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// Text after the digits is ignored, so "90000 x" gives 90000. A string without digits or with a
// negative number gives the fallback.
std::int32_t ToInt(const std::string& s, std::int32_t fallback) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    return s.empty() || end == s.c_str() || v < 0 || v > 0x7FFFFFFF ? fallback : static_cast<std::int32_t>(v);
}

// "m=video 0 RTP/AVP 96 97": the kind and the first format.
CSdpMedia MediaLine(const std::string& v) {
    CSdpMedia m;
    m.m_kind = v.substr(0, v.find(' '));
    std::size_t at = v.find(' ');
    // Steps from the space after the kind over two more, to the one before the first format: in
    // the example above, from index 5 to 15, so "96" is read.
    for (int field = 0; field < 2 && at != std::string::npos; ++field) at = v.find(' ', at + 1);
    if (at != std::string::npos) m.m_payload_type = ToInt(v.substr(at + 1, v.find(' ', at + 1) - at - 1), -1);
    // The static payload types of G.711, for a description that gives no rtpmap for them.
    if (m.m_payload_type == 0 || m.m_payload_type == 8) {
        m.m_format.m_encoding = m.m_payload_type == 0 ? "PCMU" : "PCMA";
        m.m_format.m_clock_rate = 8000;
    }
    return m;
}

// "96 H264/90000" or "97 MPEG4-GENERIC/44100/2", for the stream's format only.
void RtpMap(const std::string& v, CSdpMedia& m) {
    const std::size_t space = v.find(' ');
    // The fallback -2 differs from the -1 of a stream without a readable payload type, so two
    // unreadable numbers never match.
    if (space == std::string::npos || ToInt(v.substr(0, space), -2) != m.m_payload_type) return;
    const std::string rest = Trim(v.substr(space + 1));
    const std::size_t slash = rest.find('/');
    m.m_format.m_encoding = Upper(rest.substr(0, slash));
    if (slash == std::string::npos) return;
    const std::size_t second = rest.find('/', slash + 1);
    // Without a second slash the length is huge and substr runs to the end.
    // "MPEG4-GENERIC/44100/2" gives a rate of 44100 and 2 channels.
    m.m_format.m_clock_rate = ToInt(rest.substr(slash + 1, second - slash - 1), 0);
    if (second != std::string::npos) m.m_format.m_channels = ToInt(rest.substr(second + 1), 1);
}

// "96 packetization-mode=1; sprop-parameter-sets=Z0..,aM.."
void Fmtp(const std::string& v, CSdpMedia& m) {
    const std::size_t space = v.find(' ');
    if (space == std::string::npos || ToInt(v.substr(0, space), -2) != m.m_payload_type) return;
    std::size_t at = space + 1;
    while (at < v.size()) {
        std::size_t end = v.find(';', at);
        if (end == std::string::npos) end = v.size();
        const std::string item = Trim(v.substr(at, end - at));
        const std::size_t eq = item.find('=');
        // Only the first '=' separates name and value, so the '=' padding of base64 values
        // survives. Names are stored in lower case, and a repeated name keeps its last value.
        if (eq != std::string::npos) m.m_format.m_fmtp[Lower(Trim(item.substr(0, eq)))] = Trim(item.substr(eq + 1));
        at = end + 1;
    }
}

// m is null before the first m= line; then only the control attribute is kept, as the session's
// own.
void Attribute(const std::string& v, CSdpMedia* m, CSdp& sdp) {
    const std::size_t colon = v.find(':');
    const std::string name = Lower(v.substr(0, colon));
    const std::string value = colon == std::string::npos ? std::string() : Trim(v.substr(colon + 1));
    if (name == "control") (m ? m->m_control : sdp.m_control) = value;
    if (m == nullptr) return;
    if (name == "rtpmap") RtpMap(value, *m);
    if (name == "fmtp") Fmtp(value, *m);
    if (name == "framerate") m->m_framerate = std::strtod(value.c_str(), nullptr);
}

}  // namespace

std::optional<CSdp> ParseSdp(const std::string& text) {
    CSdp sdp;
    bool first = true;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2 || line[1] != '=') continue;
        const char type = line[0];
        const std::string value = line.substr(2);
        // The first line of the form "x=" must be v=0; lines of another form before it are
        // skipped.
        if (first && (type != 'v' || Trim(value) != "0")) return std::nullopt;
        first = false;
        // Fetched anew for each line, because push_back may move the streams and leave an older
        // pointer dangling.
        CSdpMedia* m = sdp.m_media.empty() ? nullptr : &sdp.m_media.back();
        if (type == 'm') {
            // Reading stops here altogether; merely skipping the m= line would give its attributes
            // to the sixteenth stream.
            if (sdp.m_media.size() == kMostMedia) break;
            sdp.m_media.push_back(MediaLine(value));
        } else if (type == 'a') {
            Attribute(value, m, sdp);
        } else if (type == 'b' && m != nullptr && Upper(value.substr(0, 3)) == "AS:") {
            // "AS:4096" means kilobits and becomes 4096000. The cap of 2147483 before multiplying
            // keeps the product within 32 bits.
            m->m_bitrate = std::min<std::int32_t>(ToInt(value.substr(3), 0), 0x7FFFFFFF / 1000) * 1000;
        }
    }
    if (first) return std::nullopt;
    return sdp;
}

std::string ControlUrl(const std::string& base, const std::string& control) {
    if (control.empty() || control == "*") return base;
    if (Lower(control.substr(0, 7)) == "rtsp://") return control;
    if (!base.empty() && base.back() == '/') return base + control;
    return base + "/" + control;
}

}  // namespace vx::tool
