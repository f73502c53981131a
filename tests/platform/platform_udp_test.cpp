#include "platform/Udp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/UdpReceiver.h"

namespace vx {
namespace {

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
    EXPECT_EQ(socket.SendTo("127.0.0.1", receiver.Port(), "x", 1), -1) << "sent on a closed socket";
    ASSERT_TRUE(socket.Open());
    const std::string text = "trace record\r\n";
    EXPECT_EQ(socket.SendTo("127.0.0.1", receiver.Port(), text.data(), text.size()),
              static_cast<int>(text.size()));

    char buffer[256] = {};
    const int got = receiver.Receive(buffer, sizeof buffer, 10000);
    ASSERT_EQ(got, static_cast<int>(text.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), text);

    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.SendTo("127.0.0.1", receiver.Port(), "x", 1), -1);
}

TEST_F(Udp, NestedStartupKeepsTheLayerUntilTheLastCleanup) {
    SocketLayerStartup();
    SocketLayerCleanup();  // the fixture's start-up still holds
    CUdpReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    CUdpSocket socket;
    ASSERT_TRUE(socket.Open());
    EXPECT_EQ(socket.SendTo("127.0.0.1", receiver.Port(), "ab", 2), 2);
    char buffer[8] = {};
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, 10000), 2);
}

}  // namespace
}  // namespace vx
