#include "tools/input/RtspClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vx::tool {

namespace {

// The buffer holds the largest piece (a 64 KiB packet, or a message at its bounds) several times over.
constexpr std::size_t kBufferBytes = 256 * 1024;
// A read is given at least this much room; less is made by moving what is left to the front.
constexpr std::size_t kLeastRoom = 96 * 1024;
// Waits are cut in slices this long, to look at interrupted() between them.
constexpr std::uint32_t kSliceMs = 100;

std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::optional<CRtspUrl> ParseRtspUrl(const std::string& url) {
    std::string lower = url.substr(0, 7);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != "rtsp://") return std::nullopt;
    CRtspUrl u;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", 7), url.size());
    std::string authority = url.substr(7, authorityEnd - 7);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        u.m_login.m_user = PercentDecoded(info.substr(0, colon));
        if (colon != std::string::npos) u.m_login.m_password = PercentDecoded(info.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        u.m_host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else {
        const std::size_t colon = authority.find(':');
        u.m_host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (u.m_host.empty()) return std::nullopt;
    if (!port.empty()) {
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        if (*end != '\0' || p < 1 || p > 65535) return std::nullopt;
        u.m_port = static_cast<std::uint16_t>(p);
    }
    u.m_url = "rtsp://" + authority + url.substr(authorityEnd);
    return u;
}

CRtspClient::CRtspClient(CCredentials login, double timeoutMs, std::function<bool()> interrupted)
    : m_auth(std::move(login)),
      m_timeout_ms(timeoutMs > 0.0 ? timeoutMs : 10000.0),
      m_interrupted(std::move(interrupted)),
      m_buffer(kBufferBytes) {}

bool CRtspClient::Connect(const std::string& host, std::uint16_t port, std::string* error) {
    auto stop = [](void* self) { return static_cast<CRtspClient*>(self)->Interrupted(); };
    if (m_connection.Connect(host.c_str(), port, static_cast<std::uint32_t>(m_timeout_ms), stop, this)) return true;
    *error = Interrupted() ? "stopped" : "no connection to " + host + ":" + std::to_string(port);
    return false;
}

std::string CRtspClient::RequestText(const std::string& method, const std::string& url, const std::string& headers) {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) +
                       "\r\nUser-Agent: vexmora-record\r\n" + headers;
    if (!m_session.empty()) text += "Session: " + m_session + "\r\n";
    const std::string auth = m_auth.Answer(method, url);
    if (!auth.empty()) text += "Authorization: " + auth + "\r\n";
    return text + "\r\n";
}

bool CRtspClient::Tell(const std::string& method, const std::string& url) {
    const std::string text = RequestText(method, url, {});
    return m_connection.Send(text.data(), text.size(), static_cast<std::uint32_t>(m_timeout_ms));
}

bool CRtspClient::Ask(const std::string& method, const std::string& url, const std::string& headers,
                      CRtspMessage* answer, std::string* error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string text = RequestText(method, url, headers);
        if (!m_connection.Send(text.data(), text.size(), static_cast<std::uint32_t>(m_timeout_ms))) {
            *error = "the connection failed";
            return false;
        }
        if (!AwaitAnswer(method, answer, error)) return false;
        if (answer->m_status != 401 || attempt > 0 || !m_auth.Challenge(answer->Headers("WWW-Authenticate"))) break;
    }
    return true;
}

bool CRtspClient::AwaitAnswer(const std::string& method, CRtspMessage* answer, std::string* error) {
    const std::string cseq = std::to_string(m_cseq);
    const double deadline = m_clock.NowMs() + m_timeout_ms;
    for (;;) {
        if (Interrupted()) {
            *error = "stopped";
            return false;
        }
        if (m_clock.NowMs() > deadline) {
            *error = "no answer to " + method;
            return false;
        }
        CStreamPiece piece;
        const ERead r = NextPiece(kSliceMs, &piece, error);
        if (r == ERead::Closed || r == ERead::Failed) {
            if (error->empty()) *error = "the server closed the connection";
            return false;
        }
        if (r == ERead::Packet && piece.m_kind == CStreamPiece::EKind::Message &&
            piece.m_message.Header("CSeq") == cseq) {
            *answer = std::move(piece.m_message);
            return true;
        }
    }
}

CRtspClient::ERead CRtspClient::Read(std::uint32_t waitMs, CStreamPiece* piece, std::string* error) {
    for (;;) {
        const ERead r = NextPiece(waitMs, piece, error);
        if (r != ERead::Packet || piece->m_kind == CStreamPiece::EKind::Packet) return r;
        // An answer to a keep-alive: nothing to do with it.
    }
}

CRtspClient::ERead CRtspClient::NextPiece(std::uint32_t waitMs, CStreamPiece* piece, std::string* error) {
    for (;;) {
        *piece = SplitStream(m_buffer.data() + m_head, m_tail - m_head);
        switch (piece->m_kind) {
            case CStreamPiece::EKind::Packet: m_head += piece->m_consumed; return ERead::Packet;
            case CStreamPiece::EKind::Message:
                m_head += piece->m_consumed;
                if (!piece->m_message.m_request) return ERead::Packet;
                AnswerServer(piece->m_message);
                continue;
            case CStreamPiece::EKind::Malformed: *error = "the server sent " + piece->m_why; return ERead::Failed;
            case CStreamPiece::EKind::NeedMore: break;
        }
        const ERead r = Fill(waitMs);
        if (r != ERead::Packet) return r;
    }
}

// A server's own request (a keep-alive of its own, an announcement) gets a plain answer.
void CRtspClient::AnswerServer(const CRtspMessage& request) {
    const bool known = request.m_method == "OPTIONS" || request.m_method == "GET_PARAMETER";
    const std::string text = std::string("RTSP/1.0 ") + (known ? "200 OK" : "501 Not Implemented") +
                             "\r\nCSeq: " + request.Header("CSeq") + "\r\n\r\n";
    (void)m_connection.Send(text.data(), text.size(), static_cast<std::uint32_t>(m_timeout_ms));
}

CRtspClient::ERead CRtspClient::Fill(std::uint32_t waitMs) {
    if (m_head == m_tail) m_head = m_tail = 0;
    if (m_buffer.size() - m_tail < kLeastRoom) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_head, m_tail - m_head);
        m_tail -= m_head;
        m_head = 0;
    }
    const int got = m_connection.Receive(m_buffer.data() + m_tail, m_buffer.size() - m_tail, waitMs);
    if (got == CTcpConnection::kTimedOut) return ERead::Nothing;
    if (got == CTcpConnection::kClosed) return ERead::Closed;
    if (got < 0) return ERead::Failed;
    m_tail += static_cast<std::size_t>(got);
    return ERead::Packet;
}

}  // namespace vx::tool
