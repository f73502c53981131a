/*
 * Carries bytes over one TCP connection at a time, with blocking WinSock sockets and a time limit
 * on the waits. Connect resolves the host and tries its addresses in turn until one answers; Send
 * and Receive then work on the socket kept in m_socket, and Close gives it up. While m_socket is
 * kInvalid there is no connection, and Send and Receive fail at once.
 */
#include "platform/Tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <string>

namespace vx {

namespace {

SOCKET AsSocket(std::intptr_t s) { return static_cast<SOCKET>(s); }

// FIONBIO is an unsigned constant that ioctlsocket takes as a long.
int SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);
}

constexpr std::uint32_t kStopSliceMs = 100;

// Waits up to timeoutMs for a connect in progress to end, asking stop between slices; 0 when it connected.
int AwaitConnect(SOCKET s, std::uint32_t timeoutMs, bool (*stop)(void*), void* context) {
    // A timeout of 250 ms is waited in slices of 100, 100 and 50 ms, with stop asked before each.
    // With a timeout of 0 the loop body never runs and the connect counts as failed.
    for (std::uint32_t waited = 0; waited < timeoutMs; waited += kStopSliceMs) {
        if (stop != nullptr && stop(context)) return -1;
        fd_set writable;
        fd_set failed;
        // select overwrites both sets, so they are filled again for each slice.
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        // WinSock reports a failed connect in the except set, not the writable one; without this a
        // refusal would look like a timeout.
        FD_SET(s, &failed);
        const std::uint32_t slice = timeoutMs - waited < kStopSliceMs ? timeoutMs - waited : kStopSliceMs;
        timeval tv{0, static_cast<long>(slice * 1000)};
        const int ready = select(0, nullptr, &writable, &failed, &tv);
        if (ready < 0) return -1;
        if (ready > 0) return FD_ISSET(s, &writable) ? 0 : -1;
    }
    return -1;
}

// A connect that gives up after timeoutMs: started non-blocking, waited for, then the socket blocks again.
SOCKET ConnectOne(const addrinfo& a, std::uint32_t timeoutMs, bool (*stop)(void*), void* context) {
    SOCKET s = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) return s;
    (void)SetBlocking(s, false);
    int rc = connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen));
    // WSAEWOULDBLOCK is the normal answer while a non-blocking connect is under way; any other
    // error fails without waiting.
    if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) rc = AwaitConnect(s, timeoutMs, stop, context);
    if (rc != 0 || SetBlocking(s, true) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

bool SetTimeout(SOCKET s, int option, std::uint32_t timeoutMs) {
    // WinSock takes these timeouts as a DWORD of milliseconds, not as a timeval; 0 means no limit.
    const DWORD ms = timeoutMs;
    return setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

}  // namespace

bool CTcpConnection::Connect(const char* host, std::uint16_t port, std::uint32_t timeoutMs, bool (*stop)(void*),
                             void* context) {
    Close();
    if (host == nullptr || host[0] == '\0') return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return false;
    // timeoutMs applies to each address: three that do not answer, at 1000 ms, take about 3000 ms.
    for (const addrinfo* a = found; a != nullptr && m_socket == kInvalid; a = a->ai_next) {
        const SOCKET s = ConnectOne(*a, timeoutMs, stop, context);
        if (s != INVALID_SOCKET) m_socket = static_cast<std::intptr_t>(s);
    }
    freeaddrinfo(found);
    m_timeout_ms = 0;
    return m_socket != kInvalid;
}

bool CTcpConnection::Send(const void* data, std::size_t length, std::uint32_t timeoutMs) {
    if (m_socket == kInvalid || !SetTimeout(AsSocket(m_socket), SO_SNDTIMEO, timeoutMs)) return false;
    const char* p = static_cast<const char*>(data);
    // send may take only part of the data, so the loop moves on by what it took. The timeout
    // restarts with each send: it bounds a stall, not the whole transfer. On false, part of the
    // data may already have gone out.
    while (length > 0) {
        const int chunk = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        const int sent = send(AsSocket(m_socket), p, chunk, 0);
        if (sent <= 0) return false;
        p += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Windows has no receive low-water mark: each read returns what has come. The wait is a select, since a
// receive that times out leaves a WinSock connection in an unknown state.
int CTcpConnection::Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
    if (m_socket == kInvalid || buffer == nullptr || capacity == 0) return kFailed;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(m_socket), &readable);
    // 2500 ms becomes 2 s and 500000 us; 0 polls without waiting.
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    const int ready = select(0, &readable, nullptr, nullptr, &tv);
    if (ready == 0) return kTimedOut;
    if (ready < 0) return kFailed;
    const int chunk = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    const int got = recv(AsSocket(m_socket), static_cast<char*>(buffer), chunk, 0);
    if (got > 0) return got;
    // recv gives 0 when the peer has ended its side in order, which is told apart from an error.
    return got == 0 ? kClosed : kFailed;
}

void CTcpConnection::Gather(std::size_t) {}

void CTcpConnection::Close() {
    if (m_socket == kInvalid) return;
    shutdown(AsSocket(m_socket), SD_BOTH);
    closesocket(AsSocket(m_socket));
    m_socket = kInvalid;
}

}  // namespace vx
