// The RTSP side of a camera's connection (RTSP 1.0 over TCP, media interleaved in it): requests and their
// answers with the login they ask for, and then the interleaved packets, read in large blocks into one
// buffer that every packet is handed out of in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Tcp.h"
#include "tools/input/Clock.h"
#include "tools/input/RtspAuth.h"
#include "tools/input/RtspMessage.h"

namespace vx::tool {

// An rtsp:// address taken apart: where to connect, the login it carries, and the address to ask for
// (without the login).
struct CRtspUrl {
    std::string m_host;
    std::uint16_t m_port = 554;
    std::string m_url;
    CCredentials m_login;
};
// Empty when the text is no rtsp:// address with a host.
std::optional<CRtspUrl> ParseRtspUrl(const std::string& url);

class CRtspClient {
public:
    enum class ERead { Packet, Nothing, Closed, Failed };

    // timeoutMs: the longest wait for a connection or an answer; interrupted() is polled while waiting.
    CRtspClient(CCredentials login, double timeoutMs, std::function<bool()> interrupted);
    CRtspClient(const CRtspClient&) = delete;
    CRtspClient& operator=(const CRtspClient&) = delete;

    bool Connect(const std::string& host, std::uint16_t port, std::string* error);
    // Sends a request and waits for its answer, answering a login challenge once. headers: more header
    // lines, each ending in "\r\n". Packets that come before the answer are dropped.
    bool Ask(const std::string& method, const std::string& url, const std::string& headers, CRtspMessage* answer,
             std::string* error);
    // Sends a request whose answer is not waited for (a keep-alive, the last TEARDOWN).
    bool Tell(const std::string& method, const std::string& url);
    // The next interleaved packet (in piece, valid until the next call), waiting up to waitMs for it.
    ERead Read(std::uint32_t waitMs, CStreamPiece* piece, std::string* error);
    // From now on a read waits for this many bytes (or its wait) before it returns.
    void Gather(std::size_t bytes) { m_connection.Gather(bytes); }
    void SetSession(std::string session) { m_session = std::move(session); }
    bool Interrupted() const { return m_interrupted && m_interrupted(); }

private:
    std::string RequestText(const std::string& method, const std::string& url, const std::string& headers);
    // Waits for the answer to the request just sent (packets before it are dropped).
    bool AwaitAnswer(const std::string& method, CRtspMessage* answer, std::string* error);
    // Reads more of the connection into the buffer; Packet when bytes came.
    ERead Fill(std::uint32_t waitMs);
    // The next piece out of the buffer, reading as needed; a request of the server's is answered here.
    ERead NextPiece(std::uint32_t waitMs, CStreamPiece* piece, std::string* error);
    void AnswerServer(const CRtspMessage& request);

    CTcpConnection m_connection;
    CRtspAuth m_auth;
    const double m_timeout_ms;
    std::function<bool()> m_interrupted;
    CSteadyClock m_clock;
    std::vector<std::uint8_t> m_buffer;  // the connection's bytes in [m_head, m_tail)
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    std::int32_t m_cseq = 0;
    std::string m_session;  // of SETUP's answer, for every request after it
};

}  // namespace vx::tool
