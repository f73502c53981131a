/*
 * Manages WinSock's lifetime, looks up IPv4 addresses and sends UDP datagrams. SocketLayerStartup
 * must have succeeded before lookups or sockets work. An address stays in network byte order all
 * the way from ResolveIpv4 to SendTo, while the port is passed in host order and converted on
 * sending.
 */
#include "platform/Udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_startupMutex;
int g_startupCount = 0;  // guarded by g_startupMutex

}  // namespace

namespace vx {

// WinSock counts its own start-ups too; ours keeps a stray Cleanup from ending someone else's.
void SocketLayerStartup() {
    const std::lock_guard<std::mutex> lock(g_startupMutex);
    if (g_startupCount == 0) {
        WSADATA data{};
        // A failed start leaves the count at 0, so the next call tries again and a matching
        // Cleanup does nothing.
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    }
    ++g_startupCount;
}

void SocketLayerCleanup() {
    const std::lock_guard<std::mutex> lock(g_startupMutex);
    if (g_startupCount == 0) return;
    // Only the last matching Cleanup ends WinSock: after two start-ups, the first call just lowers
    // the count to 1.
    if (--g_startupCount == 0) WSACleanup();
}

bool ResolveIpv4(const char* host, std::uint32_t* pAddress) {
    if (host == nullptr || host[0] == '\0' || pAddress == nullptr) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    // Takes the first IPv4 entry and ignores the rest; without one, *pAddress stays unchanged.
    for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        sockaddr_in in{};
        std::memcpy(&in, a->ai_addr, sizeof in);
        *pAddress = in.sin_addr.s_addr;
        ok = true;
    }
    freeaddrinfo(found);
    return ok;
}

bool CUdpSocket::Open() {
    if (IsOpen()) return true;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    m_socket = static_cast<std::intptr_t>(s);
    return true;
}

int CUdpSocket::SendTo(std::uint32_t ipv4, std::uint16_t port, const void* data, std::size_t length) {
    // sendto takes an int length, so anything above INT_MAX is refused before the cast could
    // change it. Null data is accepted with length 0, which sends an empty datagram.
    if (!IsOpen() || (data == nullptr && length != 0) || length > INT_MAX) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ipv4;
    const int sent = sendto(static_cast<SOCKET>(m_socket), static_cast<const char*>(data), static_cast<int>(length), 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == SOCKET_ERROR ? -1 : sent;
}

void CUdpSocket::Close() {
    if (!IsOpen()) return;
    const SOCKET s = static_cast<SOCKET>(m_socket);
    // Cleared before the handle is released, so a repeated Close returns early and Open can create
    // a new socket.
    m_socket = kInvalid;
    shutdown(s, SD_BOTH);
    closesocket(s);
}

}  // namespace vx
