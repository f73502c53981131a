// The socket layer and one IPv4 datagram socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Starts and stops the socket layer (WSAStartup 2.2 / WSACleanup; nothing on POSIX). Calls nest.
void SocketLayerStartup();
void SocketLayerCleanup();

// An unbound, unconnected IPv4 datagram socket. Not thread-safe: the owner serialises use.
class CUdpSocket {
public:
    CUdpSocket() = default;
    ~CUdpSocket() { Close(); }
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    bool Open();
    bool IsOpen() const { return m_socket != kInvalid; }

    // Sends one datagram to ipv4:port (dotted text, converted like inet_addr). Returns the number of bytes
    // sent, or -1.
    int SendTo(const char* ipv4, std::uint16_t port, const void* data, std::size_t length);

    // Shuts the socket down in both directions and closes it.
    void Close();

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t m_socket = kInvalid;
};

}  // namespace vx
