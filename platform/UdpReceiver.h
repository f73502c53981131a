// A loopback IPv4 datagram receiver, for tests that check what was sent: bound to an ephemeral port of
// 127.0.0.1. Call SocketLayerStartup first (Windows needs it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

class CUdpReceiver {
public:
    CUdpReceiver() = default;
    ~CUdpReceiver() { Close(); }
    CUdpReceiver(const CUdpReceiver&) = delete;
    CUdpReceiver& operator=(const CUdpReceiver&) = delete;

    // Binds 127.0.0.1 on a port the system picks. false when no socket could be bound.
    bool Open();
    // The bound port; 0 while not open.
    std::uint16_t Port() const { return m_port; }

    // Waits up to timeoutMs for one datagram and copies up to capacity bytes of it. Returns the number of
    // bytes copied, 0 when none arrived in time, -1 on error.
    int Receive(void* buffer, std::size_t capacity, std::uint32_t timeoutMs);

    void Close();

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t m_socket = kInvalid;
    std::uint16_t m_port = 0;
};

}  // namespace vx
