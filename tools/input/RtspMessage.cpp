#include "tools/input/RtspMessage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vx::tool {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// The end of a message's head (behind its empty line) in data[0, size), or 0 while it has not come.
std::size_t HeadEnd(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min(size, kMaxRtspHeadBytes);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (data[i] != '\n') continue;
        if (data[i + 1] == '\n') return i + 2;
        if (data[i + 1] == '\r' && i + 2 < n && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

// "RTSP/1.0 200 OK" (an answer) or "OPTIONS * RTSP/1.0" (a request); false when it is neither.
bool ParseFirstLine(const std::string& line, CRtspMessage& m) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    if (line.compare(0, 5, "RTSP/") == 0) {
        char* stop = nullptr;
        const long status = std::strtol(line.c_str() + space + 1, &stop, 10);
        if (status < 100 || status > 999) return false;
        m.m_status = static_cast<std::int32_t>(status);
        return true;
    }
    if (line.find(" RTSP/") == std::string::npos) return false;
    m.m_request = true;
    m.m_method = line.substr(0, space);
    return true;
}

// The head's lines into message; false when its first line is neither an answer nor a request.
bool ParseHead(const std::string& head, CRtspMessage& m) {
    std::size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        std::size_t end = head.find('\n', at);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        if (first) {
            if (!ParseFirstLine(line, m)) return false;
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            m.m_headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return !first;
}

}  // namespace

std::string CRtspMessage::Header(const std::string& name) const {
    for (const auto& h : m_headers) {
        if (SameName(h.first, name)) return h.second;
    }
    return {};
}

std::vector<std::string> CRtspMessage::Headers(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& h : m_headers) {
        if (SameName(h.first, name)) found.push_back(h.second);
    }
    return found;
}

CStreamPiece SplitStream(const std::uint8_t* data, std::size_t size) {
    CStreamPiece piece;
    if (data == nullptr || size == 0) return piece;
    if (data[0] == '$') {
        if (size < 4) return piece;
        const std::size_t length = (std::size_t{data[2]} << 8) | data[3];
        if (size - 4 < length) return piece;
        piece.m_kind = CStreamPiece::EKind::Packet;
        piece.m_channel = data[1];
        piece.m_data = data + 4;
        piece.m_size = length;
        piece.m_consumed = 4 + length;
        return piece;
    }
    if (!std::isalpha(data[0])) {
        piece.m_kind = CStreamPiece::EKind::Malformed;
        piece.m_why = "bytes that are neither RTSP nor an interleaved packet";
        return piece;
    }
    const std::size_t head = HeadEnd(data, size);
    if (head == 0) {
        if (size >= kMaxRtspHeadBytes) {
            piece.m_kind = CStreamPiece::EKind::Malformed;
            piece.m_why = "a message head longer than " + std::to_string(kMaxRtspHeadBytes) + " bytes";
        }
        return piece;
    }
    CRtspMessage m;
    if (!ParseHead(std::string(reinterpret_cast<const char*>(data), head), m)) {
        piece.m_kind = CStreamPiece::EKind::Malformed;
        piece.m_why = "a message that is no RTSP";
        return piece;
    }
    const std::string length = m.Header("Content-Length");
    std::size_t body = 0;
    if (!length.empty()) {
        char* stop = nullptr;
        const unsigned long long n = std::strtoull(length.c_str(), &stop, 10);
        if (*stop != '\0' || length[0] == '-' || n > kMaxRtspBodyBytes) {
            piece.m_kind = CStreamPiece::EKind::Malformed;
            piece.m_why =
                "a message body of " + length + " bytes (at most " + std::to_string(kMaxRtspBodyBytes) + " are taken)";
            return piece;
        }
        body = static_cast<std::size_t>(n);
    }
    if (size - head < body) return piece;
    m.m_body.assign(reinterpret_cast<const char*>(data) + head, body);
    piece.m_kind = CStreamPiece::EKind::Message;
    piece.m_message = std::move(m);
    piece.m_consumed = head + body;
    return piece;
}

std::vector<std::pair<std::string, std::string>> HeaderParams(const std::string& value, char separator) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t end = at;
        bool quoted = false;
        while (end < value.size() && (quoted || value[end] != separator)) {
            if (value[end] == '"') quoted = !quoted;
            ++end;
        }
        const std::string part = Trim(value.substr(at, end - at));
        at = end + 1;
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        std::string name = Trim(part.substr(0, eq));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string v = eq == std::string::npos ? std::string() : Trim(part.substr(eq + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out.emplace_back(std::move(name), std::move(v));
    }
    return out;
}

}  // namespace vx::tool
