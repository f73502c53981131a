/*
 * Receives datagrams sent to the loopback address, one per call. The constructor opens and binds
 * the socket and notes whether the bind worked; Receive waits for it to become readable before
 * reading, so that a datagram that never comes cannot block a test for good. The descriptor is
 * stored as an integer, which keeps platform socket headers out of the class declaration, and
 * AsSocket turns it back.
 */
#include "test_udp_receiver.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <vector>

namespace vx::test {

namespace {

#ifdef _WIN32
struct WinsockOnce {
    WinsockOnce() {
        WSADATA data;
        WSAStartup(0x0202, &data);
    }
};
using SocketType = SOCKET;
void CloseSocket(SocketType s) { closesocket(s); }
#else
using SocketType = int;
void CloseSocket(SocketType s) { close(s); }
#endif

SocketType AsSocket(std::intptr_t s) { return static_cast<SocketType>(s); }

}  // namespace

UdpReceiver::UdpReceiver(std::uint16_t port) {
#ifdef _WIN32
    static WinsockOnce winsock;
#endif
    const SocketType s = socket(AF_INET, SOCK_DGRAM, 0);
    m_socket = static_cast<std::intptr_t>(s);
    int size = 4 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_bound = bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

UdpReceiver::~UdpReceiver() { CloseSocket(AsSocket(m_socket)); }

bool UdpReceiver::Receive(std::string* datagram, int waitMs) {
    const SocketType s = AsSocket(m_socket);
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits the wait into seconds and microseconds: 1250 ms becomes 1 s and 250000 us.
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    if (select(0, &set, nullptr, nullptr, &tv) != 1) return false;
#else
    pollfd pfd{s, POLLIN, 0};
    if (poll(&pfd, 1, waitMs) != 1) return false;
#endif
    // Larger than any UDP payload over IPv4 (65507 bytes), so nothing is cut. An empty datagram
    // gives n == 0 and still counts as received.
    std::vector<char> buffer(65536);
    const auto n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n < 0) return false;
    datagram->assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

}  // namespace vx::test
