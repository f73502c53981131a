// The socket layer and one IPv4 datagram socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Starts and stops the socket layer (WSAStartup 2.2 / WSACleanup; nothing on POSIX). Calls nest.
void SocketLayerStartup();
void SocketLayerCleanup();

// The IPv4 address (network byte order) of host: dotted text in any form inet_addr takes, or a host name
// looked up by the system's resolver (which may take a while). false when it has none. With the socket
// layer started.
bool ResolveIpv4(const char* host, std::uint32_t* pAddress);

// An unbound, unconnected IPv4 datagram socket. Not thread-safe: the owner serialises use.
class CUdpSocket {
public:
    CUdpSocket() = default;
    ~CUdpSocket() { Close(); }
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    bool Open();
    bool IsOpen() const { return m_socket != kInvalid; }

    // Sends one datagram to ipv4:port (an address from ResolveIpv4). Returns the number of bytes sent, or -1.
    int SendTo(std::uint32_t ipv4, std::uint16_t port, const void* data, std::size_t length);

    // Shuts the socket down in both directions and closes it.
    void Close();

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t m_socket = kInvalid;
};

}  // namespace vx
