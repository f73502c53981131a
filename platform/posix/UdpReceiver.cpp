/*
 * Receives datagrams on a loopback port. Open binds the socket and stores its port in m_port,
 * Receive waits for one datagram, and Close resets both so that Open can start afresh.
 */
#include "platform/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace vx {

bool CUdpReceiver::Open() {
    if (m_socket != kInvalid) return true;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then reports which.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return false;
    }
    m_socket = fd;
    m_port = ntohs(addr.sin_port);
    return true;
}

int CUdpReceiver::Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
    if (m_socket == kInvalid || (buffer == nullptr && capacity != 0)) return -1;
    pollfd pfd{static_cast<int>(m_socket), POLLIN, 0};
    // A negative timeout would make poll wait for ever, so large values are capped at INT_MAX.
    const int ready = poll(&pfd, 1, timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    // A datagram longer than the buffer is cut, and its rest is lost.
    const ssize_t got = recv(static_cast<int>(m_socket), buffer, capacity > INT_MAX ? INT_MAX : capacity, 0);
    return got < 0 ? -1 : static_cast<int>(got);
}

void CUdpReceiver::Close() {
    if (m_socket == kInvalid) return;
    close(static_cast<int>(m_socket));
    m_socket = kInvalid;
    m_port = 0;
}

}  // namespace vx
