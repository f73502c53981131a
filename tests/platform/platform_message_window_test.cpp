/*
 * Checks a window that serves as a message queue between threads. Create takes a handler, Post may
 * be called from any thread, and PumpMessages runs the handler for queued messages on the thread
 * that created the window and returns how many it handled. Destroy gives what is still queued to a
 * discard callback, after which Post fails until Create is called again. The tests count and
 * record messages in locals that the handlers capture by reference, so those locals are declared
 * before the window and outlive it.
 */
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "platform/Time.h"

namespace vx {
namespace {

// 1024 + 1000 = 2024 (0x7E8), inside the Win32 range from WM_USER (0x0400) to 0x7FFF that is left
// to window classes; Post refuses the values outside it that the last test tries.
constexpr std::uint32_t kMsg = 0x0400 + 1000;  // a private message, as the control uses
constexpr WindowRect kRect{0, 0, 100, 100};

// One handler call: the thread it ran on, and the poster's number and running count that came as
// the two parameters.
struct Handled {
    std::uint32_t thread;
    std::uint32_t msg;
    std::uintptr_t poster;
    std::intptr_t sequence;
};

TEST(MessageWindow, PostsFromManyThreadsAreHandledOnTheOwnersThreadInOrder) {
    std::vector<Handled> handled;
    CMessageWindow window;
    ASSERT_TRUE(window.Create("KORVAN_AVI_RECORDER", kRect, [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        handled.push_back({CurrentThreadId(), msg, w, l});
    }));
    ASSERT_TRUE(window.IsCreated());
    EXPECT_NE(window.NativeHandle(), nullptr);

    constexpr int kPosters = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        // p is captured by value because the loop changes it while earlier posters still run. A
        // poster tries the same message again after a refused Post, so a full queue delays it but
        // leaves no gap in its sequence.
        posters.emplace_back([&window, p] {
            for (int i = 0; i < kEach; ++i) {
                while (!window.Post(kMsg, static_cast<std::uintptr_t>(p), i)) SleepMs(1);
            }
        });
    }
    // Pump while they post.
    int total = 0;
    // Bounded to 2000 rounds, so that lost messages end in a failed count and not in an endless
    // loop; 4 * 200 = 800 are expected.
    for (int round = 0; round < 2000 && total < kPosters * kEach; ++round) total += window.PumpMessages(10);
    for (std::thread& t : posters) t.join();
    EXPECT_EQ(total, kPosters * kEach);
    ASSERT_EQ(handled.size(), static_cast<std::size_t>(kPosters * kEach));

    const std::uint32_t owner = CurrentThreadId();
    // A poster seen for the first time starts at 0, so its messages must arrive as 0, 1, 2 and so
    // on. Order between different posters is not checked, as it depends on scheduling.
    std::map<std::uintptr_t, std::intptr_t> next;
    for (const Handled& h : handled) {
        EXPECT_EQ(h.thread, owner);
        EXPECT_EQ(h.msg, kMsg);
        EXPECT_EQ(h.sequence, next[h.poster]++) << "poster " << h.poster << " out of order";
    }
    EXPECT_EQ(next.size(), static_cast<std::size_t>(kPosters));
    window.Destroy();
}

// The parameters are pointer-sized (a 64-bit build posts pointers above 4 GiB): every bit arrives.
TEST(MessageWindow, ParametersArriveWithEveryBitOfAPointer) {
    const int local = 0;
    // The top bit of a pointer-sized value: bit 63 when the type has 8 bytes (8 * 8 - 1), bit 31
    // when it has 4.
    const std::uintptr_t highBit = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);
    const struct {
        std::uintptr_t w;
        std::intptr_t l;
    } cases[] = {
        {reinterpret_cast<std::uintptr_t>(&local), INTPTR_MIN},
        {UINTPTR_MAX, INTPTR_MAX},
        {highBit | 1u, -1},
        {std::uintptr_t{0xFFFFFFFFu} + 1u, -2},  // just above 32 bits (0 in a 32-bit build)
    };
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> handled;
    CMessageWindow window;
    ASSERT_TRUE(window.Create("t", kRect,
                              [&](std::uint32_t, std::uintptr_t w, std::intptr_t l) { handled.emplace_back(w, l); }));
    for (const auto& c : cases) ASSERT_TRUE(window.Post(kMsg, c.w, c.l));
    // All four messages are queued before the pump starts, so one call must handle and count them
    // all.
    EXPECT_EQ(window.PumpMessages(1000), 4);
    ASSERT_EQ(handled.size(), 4u);
    for (std::size_t i = 0; i < handled.size(); ++i) {
        EXPECT_EQ(handled[i].first, cases[i].w) << "case " << i;
        EXPECT_EQ(handled[i].second, cases[i].l) << "case " << i;
    }
}

TEST(MessageWindow, PumpOnAnotherThreadHandlesNothing) {
    int handled = 0;
    CMessageWindow window;
    ASSERT_TRUE(window.Create("t", kRect, [&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++handled; }));
    ASSERT_TRUE(window.Post(kMsg, 1, 0));
    // Starts at -1 so that the 0 checked below can only come from the call itself.
    int pumpedElsewhere = -1;
    std::thread other([&] { pumpedElsewhere = window.PumpMessages(0); });
    other.join();
    EXPECT_EQ(pumpedElsewhere, 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(window.PumpMessages(1000), 1);
    EXPECT_EQ(handled, 1);
}

TEST(MessageWindow, DestroyHandsQueuedMessagesToDiscardAndRefusesLaterPosts) {
    int handled = 0;
    CMessageWindow window;
    ASSERT_TRUE(window.Create("t", kRect, [&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++handled; }));
    // Joined before Destroy, so all five messages are certainly queued, and posted from another
    // thread as in normal use.
    std::thread poster([&] {
        for (std::uintptr_t i = 0; i < 5; ++i) EXPECT_TRUE(window.Post(kMsg, i, 7));
    });
    poster.join();
    std::vector<std::uintptr_t> discarded;
    window.Destroy([&](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
        EXPECT_EQ(msg, kMsg);
        EXPECT_EQ(l, 7);
        discarded.push_back(w);
    });
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(discarded, (std::vector<std::uintptr_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(window.NativeHandle(), nullptr);
    EXPECT_FALSE(window.Post(kMsg, 9, 0)) << "the caller must learn that it still owns what it posted";
    EXPECT_EQ(window.PumpMessages(0), 0);

    // The same object can hold a window again.
    ASSERT_TRUE(window.Create("again", kRect, [&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++handled; }));
    EXPECT_TRUE(window.Post(kMsg, 0, 0));
    EXPECT_EQ(window.PumpMessages(1000), 1);
    // The five discarded messages did not count, so this one is the first that any handler saw.
    EXPECT_EQ(handled, 1);
}

TEST(MessageWindow, RefusesSystemMessagesAndAMissingHandler) {
    CMessageWindow window;
    EXPECT_FALSE(window.Post(kMsg, 0, 0)) << "no window yet";
    // An empty handler is refused without creating a window; otherwise the valid Create on the
    // next line would fail as a second one.
    EXPECT_FALSE(window.Create("t", kRect, {}));
    ASSERT_TRUE(window.Create("t", kRect, [](std::uint32_t, std::uintptr_t, std::intptr_t) {}));
    EXPECT_FALSE(window.Create("t", kRect, [](std::uint32_t, std::uintptr_t, std::intptr_t) {})) << "twice";
    EXPECT_FALSE(window.Post(0x0010, 0, 0)) << "WM_CLOSE is the system's";
    // 0xC000 is where Win32's registered messages begin, above the private range.
    EXPECT_FALSE(window.Post(0xC000, 0, 0));
}

}  // namespace
}  // namespace vx
