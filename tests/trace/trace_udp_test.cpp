// The UDP monitor sink. Every check binds port 3000, so they all live in this one case: ctest must never
// run two of them at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "test_trace_util.h"
#include "test_udp_receiver.h"
#include "trace/DebugGlobals.h"
#include "trace/debug_util.h"

namespace {

using vx::test::TraceTest;
using vx::test::UdpReceiver;

std::string ShortRecord(const std::string& message) {
    char tid[16];
    std::snprintf(tid, sizeof tid, "%X", vx::CurrentThreadId());
    return std::string("VX:02-10 14:28:15,this=0x0,Tid=0x") + tid + "," + message + "\r\n";
}

const std::string kBanner = std::string("VX Build ") + vx::g_build_date + " " + vx::g_build_time + "\r\n";
const std::string kReleaseBanner = std::string("DebugRelease VX ") + vx::g_build_date + " " + vx::g_build_time + "\n";

class TraceUdpTest : public TraceTest {
protected:
    std::string Next() {
        std::string datagram;
        EXPECT_TRUE(m_receiver.Receive(&datagram)) << "no datagram";
        return datagram;
    }
    UdpReceiver m_receiver{vx::kDebugUdpPort};
};

TEST_F(TraceUdpTest, OneDatagramPerRecordToPort3000) {
    ASSERT_TRUE(m_receiver.IsBound()) << "port 3000 is taken";

    // No "monitor_ip=": the local machine.
    Start("network=1;");
    EXPECT_EQ(Next(), ShortRecord(kBanner));
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "hello %s", "monitor"), 0);
    EXPECT_EQ(Next(), ShortRecord("hello monitor"));
    const std::string huge(12000, 'y');
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "%s", huge.c_str()), 0);
    const std::string cut = Next();
    ASSERT_EQ(cut.size(), 10239u);
    EXPECT_EQ(cut, ShortRecord(huge).substr(0, 10239));
    DebugRelease();
    EXPECT_EQ(Next(), ShortRecord(kReleaseBanner));
    EXPECT_FALSE(vx::DebugTraceSocket().IsOpen());

    // "monitor_ip=" without its ";" also means the local machine; no file is written.
    Start("network=1;monitor_ip=");
    EXPECT_STREQ(vx::g_monitor_ip, "127.0.0.1");
    EXPECT_EQ(Next(), ShortRecord(kBanner));
    DebugRelease();
    EXPECT_EQ(Next(), ShortRecord(kReleaseBanner));
    EXPECT_TRUE(std::filesystem::is_empty(DefaultFolder()));

    // A host name is looked up once: "localhost" reaches the local machine.
    Start("network=1;monitor_ip=localhost;");
    EXPECT_EQ(Next(), ShortRecord(kBanner));
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "by name"), 0);
    EXPECT_EQ(Next(), ShortRecord("by name"));
    DebugRelease();
    EXPECT_EQ(Next(), ShortRecord(kReleaseBanner));

    // A send the system refuses (broadcast) is reported; the one socket stays for the next record.
    Start("network=1;monitor_ip=255.255.255.255;");
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "refused"), -1);
    EXPECT_TRUE(vx::DebugTraceSocket().IsOpen());
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "refused again"), -1);
    EXPECT_TRUE(vx::DebugTraceSocket().IsOpen());
    DebugRelease();
    EXPECT_FALSE(vx::DebugTraceSocket().IsOpen());

    // A host without an address leaves the network sink off, which the log file tells.
    Start("network=1;file=1;monitor_ip=nohost.invalid;");
    EXPECT_EQ(vx::g_network_enable.load(), 0);
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "file only"), 0);
    DebugRelease();
    EXPECT_FALSE(vx::DebugTraceSocket().IsOpen());
    const std::string log = vx::test::ReadFile(vx::test::LogFile(DefaultFolder(), "20150210", "142815", 0));
    EXPECT_NE(log.find("monitor_ip=nohost.invalid has no IPv4 address: network trace off"), std::string::npos) << log;
    std::filesystem::remove(vx::test::LogFile(DefaultFolder(), "20150210", "142815", 0));

    // Many threads share the one socket; every record arrives whole.
    Start("network=1;");
    EXPECT_EQ(Next(), ShortRecord(kBanner));
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::string> received;
    std::thread receiver([&] {
        std::string datagram;
        while (received.size() < kThreads * kEach && m_receiver.Receive(&datagram)) received.push_back(datagram);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) DebugTrace("T", "t.cpp", 1, 0, nullptr, "t%d n%d", t, i);
        });
    }
    for (auto& s : senders) s.join();
    receiver.join();
    DebugRelease();
    std::set<std::string> messages;
    for (const std::string& d : received) {
        const std::size_t comma = d.rfind(',');
        ASSERT_NE(comma, std::string::npos) << d;
        ASSERT_EQ(d.substr(0, 33), "VX:02-10 14:28:15,this=0x0,Tid=0x") << d;
        ASSERT_EQ(d.substr(d.size() - 2), "\r\n") << d;
        messages.insert(d.substr(comma + 1, d.size() - comma - 3));
    }
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(messages.count("t" + std::to_string(t) + " n" + std::to_string(i)), 1u);
        }
    }
}

}  // namespace
