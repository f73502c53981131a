#include "platform/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace vx {

// BSD sockets need no start-up.
void SocketLayerStartup() {}
void SocketLayerCleanup() {}

bool CUdpSocket::Open() {
    if (IsOpen()) return true;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    m_socket = fd;
    return true;
}

int CUdpSocket::SendTo(const char* ipv4, std::uint16_t port, const void* data, std::size_t length) {
    if (!IsOpen() || ipv4 == nullptr || (data == nullptr && length != 0) || length > INT_MAX) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr(ipv4);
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
