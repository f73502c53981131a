// One outgoing TCP connection (IPv4 or IPv6), read in large blocks: a media stream over a connection costs a
// system call per block, not per packet. Not thread-safe: the owner serialises use. Call SocketLayerStartup
// first (Windows needs it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

class CTcpConnection {
public:
    // What Receive gives besides a byte count.
    static constexpr int kTimedOut = 0;
    static constexpr int kClosed = -1;  // the peer closed the connection
    static constexpr int kFailed = -2;

    CTcpConnection() = default;
    ~CTcpConnection() { Close(); }
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    // Connects to host:port (a name the system's resolver looks up, or an address), trying each address
    // for up to timeoutMs. false when none answered, or once stop(context) (asked every 100 ms while a
    // connection is waited for) returns true.
    bool Connect(const char* host, std::uint16_t port, std::uint32_t timeoutMs, bool (*stop)(void*) = nullptr,
                 void* context = nullptr);
    bool IsOpen() const { return m_socket != kInvalid; }

    // Sends all of the bytes, waiting up to timeoutMs in all. false when they could not all be sent.
    bool Send(const void* data, std::size_t length, std::uint32_t timeoutMs);

    // Waits up to timeoutMs for bytes and copies up to capacity of them: the count, or kTimedOut, kClosed,
    // kFailed. After Gather(n) a read waits for n bytes or the timeout, whichever comes first.
    int Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs);
    // Bytes a read should wait for before it returns (where the system can be told so; 1: at once).
    void Gather(std::size_t bytes);

    void Close();

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t m_socket = kInvalid;
    std::uint32_t m_timeout_ms = 0;  // the receive timeout the socket has now
};

}  // namespace vx
