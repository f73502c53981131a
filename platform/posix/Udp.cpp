/*
 * Resolves host names to IPv4 addresses and sends datagrams to them. An address stays in network
 * byte order all the way from ResolveIpv4 to SendTo, while the port is passed in host order and
 * converted on sending. Open must succeed before SendTo can work.
 */
#include "platform/Udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace vx {

// BSD sockets need no start-up.
void SocketLayerStartup() {}
void SocketLayerCleanup() {}

bool ResolveIpv4(const char* host, std::uint32_t* pAddress) {
    if (host == nullptr || host[0] == '\0' || pAddress == nullptr) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    // The first IPv4 address in the list wins.
    for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        sockaddr_in in{};
        // Copying avoids reading the generic sockaddr through a pointer to another type.
        std::memcpy(&in, a->ai_addr, sizeof in);
        *pAddress = in.sin_addr.s_addr;
        ok = true;
    }
    freeaddrinfo(found);
    return ok;
}

bool CUdpSocket::Open() {
    if (IsOpen()) return true;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    m_socket = fd;
    return true;
}

int CUdpSocket::SendTo(std::uint32_t ipv4, std::uint16_t port, const void* data, std::size_t length) {
    // The result is an int, hence the upper limit. Null data is accepted with length 0, which
    // sends an empty datagram.
    if (!IsOpen() || (data == nullptr && length != 0) || length > INT_MAX) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ipv4;
    const ssize_t sent = sendto(static_cast<int>(m_socket), data, length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

void CUdpSocket::Close() {
    if (!IsOpen()) return;
    const int fd = static_cast<int>(m_socket);
    m_socket = kInvalid;
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

}  // namespace vx
