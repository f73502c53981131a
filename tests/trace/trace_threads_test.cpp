// Many threads tracing into the log file at once.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_trace_util.h"
#include "trace/debug_util.h"

namespace {

using vx::test::TraceTest;

TEST_F(TraceTest, RecordsOfManyThreadsNeverInterleave) {
    Start("file=1;debugfilepath=" + Folder().string() + ";");
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // Each thread traces the address of its own element, so the vector must keep its size until
    // the addresses are compared below.
    std::vector<int> objects(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &objects] {
            // Long enough that a torn write would show.
            const std::string pad(200, static_cast<char>('a' + t));
            for (int i = 0; i < kEach; ++i)
                DebugTrace("T", "t.cpp", 1, 0, &objects[static_cast<std::size_t>(t)], "t%d n%d %s", t, i, pad.c_str());
        });
    }
    // Joined first, so that no thread is still tracing when the trace is released and the log
    // read.
    for (auto& th : threads) th.join();
    DebugRelease();

    const auto records = vx::test::Records(vx::test::ReadFile(vx::test::LogFile(Folder(), "20150210", "142815", 0)));
    // 8 * 2000 + 2 = 16002: the two extra are the first and last records, which the loop below
    // skips.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEach + 2));
    // The thread number is matched as one digit, so kThreads must not exceed 10.
    const std::regex shape("VX:02-10 14:28:15,this=0x([0-9a-f]+),Tid=0x[0-9A-F]+,t([0-9]) n([0-9]+) ([a-z]{200})\r\n");
    std::map<int, int> nextOf;
    for (std::size_t r = 1; r + 1 < records.size(); ++r) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(records[r], m, shape)) << records[r];
        const int t = std::stoi(m[2]);
        EXPECT_EQ(std::stoull(m[1], nullptr, 16),
                  reinterpret_cast<std::uintptr_t>(&objects[static_cast<std::size_t>(t)]));
        EXPECT_EQ(m[4].str(), std::string(200, static_cast<char>('a' + t)));
        // Each thread's records keep its own order.
        EXPECT_EQ(std::stoi(m[3]), nextOf[t]++);
    }
    // The order check alone would pass if a thread's last records were missing; its counter must
    // end at 2000.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOf[t], kEach);
}

}  // namespace
