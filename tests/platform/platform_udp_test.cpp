/*
 * Checks datagram sending, address lookup and the counted start-up of the socket layer, all over
 * loopback. The fixture starts the layer before a test and cleans it up afterwards. A receiver
 * opens first and reports its port, and a socket then sends to that port. Closed sockets must
 * answer -1 and failed lookups must leave the address at 0.
 */
#include "platform/Udp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/UdpReceiver.h"

namespace vx {
namespace {

const std::uint32_t kLoopback = [] {
    // Copied byte for byte, so the value has network order in memory on any machine; read as a
    // number on a little-endian one it is 0x0100007F.
    const std::uint8_t bytes[4] = {127, 0, 0, 1};  // network byte order
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}();

class Udp : public ::testing::Test {
protected:
    void SetUp() override { SocketLayerStartup(); }
    void TearDown() override { SocketLayerCleanup(); }
};

TEST_F(Udp, OneDatagramReachesALoopbackReceiver) {
    CUdpReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_NE(receiver.Port(), 0);

    CUdpSocket socket;
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.SendTo(kLoopback, receiver.Port(), "x", 1), -1) << "sent on a closed socket";
    ASSERT_TRUE(socket.Open());
    const std::string text = "trace record\r\n";
    EXPECT_EQ(socket.SendTo(kLoopback, receiver.Port(), text.data(), text.size()), static_cast<int>(text.size()));

    char buffer[256] = {};
    // Waits up to 10 seconds, so a lost datagram ends in a failed length check and not in a hang.
    const int got = receiver.Receive(buffer, sizeof buffer, 10000);
    ASSERT_EQ(got, static_cast<int>(text.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), text);

    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.SendTo(kLoopback, receiver.Port(), "x", 1), -1);
}

// Dotted text in the forms inet_addr takes and host names both resolve; what has no address is refused.
TEST_F(Udp, AddressesAndHostNamesResolveOrAreRefused) {
    struct Case {
        const char* host;
        bool resolves;
        std::uint32_t address;  // left 0 when it does not resolve
    };
    const Case cases[] = {
        {"127.0.0.1", true, kLoopback},         {"127.1", true, kLoopback},   {"localhost", true, kLoopback},
        {"255.255.255.255", true, 0xFFFFFFFFu}, {"nohost.invalid", false, 0}, {"", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 0;
        EXPECT_EQ(ResolveIpv4(c.host, &address), c.resolves) << c.host;
        EXPECT_EQ(address, c.address) << c.host;
    }
    EXPECT_FALSE(ResolveIpv4(nullptr, nullptr));
}

TEST_F(Udp, NestedStartupKeepsTheLayerUntilTheLastCleanup) {
    SocketLayerStartup();
    // Takes back just the inner start-up; if the first cleanup closed the layer, the opens below
    // would fail.
    SocketLayerCleanup();  // the fixture's start-up still holds
    CUdpReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    CUdpSocket socket;
    ASSERT_TRUE(socket.Open());
    EXPECT_EQ(socket.SendTo(kLoopback, receiver.Port(), "ab", 2), 2);
    char buffer[8] = {};
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, 10000), 2);
}

}  // namespace
}  // namespace vx
