/*
 * Opens a TCP connection with a bounded wait, then sends and receives on it with timeouts. Connect
 * resolves the host and tries its addresses in turn on non-blocking sockets, and keeps the first
 * that answers, switched back to blocking mode. Receive relies on that mode, because its wait is
 * the socket's own receive timeout, while Send polls and writes without blocking. The timeout last
 * set is remembered per connection to spare a system call on each read.
 */
#include "platform/Tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace vx {

namespace {

// poll takes an int and waits without limit on a negative one, which a large unsigned value such
// as 3000000000 would turn into.
int WaitMs(std::uint32_t ms) { return ms > INT_MAX ? INT_MAX : static_cast<int>(ms); }

constexpr std::uint32_t kStopSliceMs = 100;

// Waits up to timeoutMs for a connect in progress to end, asking stop between slices; 0 when it connected.
int AwaitConnect(int fd, std::uint32_t timeoutMs, bool (*stop)(void*), void* context) {
    // The wait is cut into slices so that stop is asked regularly: a timeout of 250 ms is polled
    // as 100, 100 and 50. With a timeout of 0 the loop is skipped and the attempt fails.
    for (std::uint32_t waited = 0; waited < timeoutMs; waited += kStopSliceMs) {
        if (stop != nullptr && stop(context)) return -1;
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, WaitMs(timeoutMs - waited < kStopSliceMs ? timeoutMs - waited : kStopSliceMs));
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        // Being writable only says that the connect has ended; SO_ERROR tells whether it
        // succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
    }
    return -1;
}

// A connect that gives up after timeoutMs: started non-blocking, waited for, then the socket blocks again.
int ConnectOne(const addrinfo& a, std::uint32_t timeoutMs, bool (*stop)(void*), void* context) {
    const int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    if (fd < 0) return -1;
    int rc = connect(fd, a.ai_addr, a.ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) rc = AwaitConnect(fd, timeoutMs, stop, context);
    // Left non-blocking, the socket would make Receive return at once instead of waiting for its
    // timeout.
    if (rc != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // requests are small and waited for
    return fd;
}

}  // namespace

bool CTcpConnection::Connect(const char* host, std::uint16_t port, std::uint32_t timeoutMs, bool (*stop)(void*),
                             void* context) {
    Close();
    if (host == nullptr || host[0] == '\0') return false;
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are asked for and tried in the order the resolver gives them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return false;
    for (const addrinfo* a = found; a != nullptr && m_socket == kInvalid; a = a->ai_next) {
        const int fd = ConnectOne(*a, timeoutMs, stop, context);
        if (fd >= 0) m_socket = fd;
    }
    freeaddrinfo(found);
    // A new socket has no receive timeout yet. Receive never asks for 0, so its first call is sure
    // to set one.
    m_timeout_ms = 0;
    return m_socket != kInvalid;
}

bool CTcpConnection::Send(const void* data, std::size_t length, std::uint32_t timeoutMs) {
    if (m_socket == kInvalid) return false;
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        pollfd pfd{static_cast<int>(m_socket), POLLOUT, 0};
        if (poll(&pfd, 1, WaitMs(timeoutMs)) != 1) return false;
        // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE
        // that could end the process. MSG_DONTWAIT keeps this blocking socket from waiting inside
        // send, so waiting happens in poll alone.
        const ssize_t sent = send(static_cast<int>(m_socket), p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (sent <= 0) return false;
        // send may take only part of the data; the loop goes on with the rest.
        p += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The wait is the socket's receive timeout, so that one call both waits and reads; with a low-water mark
// Linux returns what it holds when the timeout passes before the mark is reached.
int CTcpConnection::Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs) {
    if (m_socket == kInvalid || buffer == nullptr || capacity == 0) return kFailed;
    if (timeoutMs == 0) timeoutMs = 1;  // 0 would wait for ever
    // Set only when it differs from the last one, so a steady reader pays for recv alone.
    if (timeoutMs != m_timeout_ms) {
        timeval tv{};
        // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        tv.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        tv.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
        if (setsockopt(static_cast<int>(m_socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return kFailed;
        m_timeout_ms = timeoutMs;
    }
    // The count is returned as an int, so one read is capped at INT_MAX.
    const ssize_t got = recv(static_cast<int>(m_socket), buffer, capacity > INT_MAX ? INT_MAX : capacity, 0);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return kClosed;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kTimedOut : kFailed;
}

void CTcpConnection::Gather(std::size_t bytes) {
    if (m_socket == kInvalid) return;
    // Kept between 1 and INT_MAX / 2, so 0 means returning as soon as any byte is there.
    const int mark = bytes < 1 ? 1 : bytes > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(bytes);
    (void)setsockopt(static_cast<int>(m_socket), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark);
}

// May be called repeatedly: the handle is marked invalid after closing, so the destructor or the
// next Connect does not close it again.
void CTcpConnection::Close() {
    if (m_socket == kInvalid) return;
    shutdown(static_cast<int>(m_socket), SHUT_RDWR);
    close(static_cast<int>(m_socket));
    m_socket = kInvalid;
}

}  // namespace vx
