/*
 * Receives UDP datagrams on a loopback port chosen by the system. Open binds the socket and stores
 * the port in host order, Receive waits for one datagram, and Close resets both fields so that
 * Open can run again. WinSock must already be started.
 */
#include "platform/UdpReceiver.h"

#include <winsock2.h>

#include <climits>

namespace vx {

bool CUdpReceiver::Open() {
    if (m_socket != kInvalid) return true;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then writes the actual port back into
    // addr.
    addr.sin_port = 0;
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return false;
    }
    m_socket = static_cast<std::intptr_t>(s);
    m_port = ntohs(addr.sin_port);
    return true;
}

int CUdpReceiver::Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
    if (m_socket == kInvalid || (buffer == nullptr && capacity != 0)) return -1;
    const SOCKET s = static_cast<SOCKET>(m_socket);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // Splits the timeout into seconds and microseconds: 2500 ms becomes 2 and 500000.
    timeval wait{static_cast<long>(timeoutMs / 1000u), static_cast<long>((timeoutMs % 1000u) * 1000u)};
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) return -1;
    // A timeout returns 0, as does an empty datagram, so callers cannot tell them apart by the
    // result.
    if (ready == 0) return 0;
    const int got = recv(s, static_cast<char*>(buffer), capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity), 0);
    // A datagram larger than the buffer is cut, as on POSIX.
    if (got == SOCKET_ERROR) return WSAGetLastError() == WSAEMSGSIZE ? static_cast<int>(capacity) : -1;
    return got;
}

void CUdpReceiver::Close() {
    if (m_socket == kInvalid) return;
    closesocket(static_cast<SOCKET>(m_socket));
    m_socket = kInvalid;
    m_port = 0;
}

}  // namespace vx
