// A datagram receiver bound to 127.0.0.1 on a port, for the trace monitor tests.
#pragma once

#include <cstdint>
#include <string>

namespace vx::test {

class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool IsBound() const { return m_bound; }
    // Waits up to waitMs for one datagram; false when none came.
    bool Receive(std::string* datagram, int waitMs = 5000);

private:
    std::intptr_t m_socket;
    bool m_bound = false;
};

}  // namespace vx::test
