/*
 * Feeds 100 rising hashes to a default and a bounded log and checks the bounded one after each
 * step.
 */
#include "tools/feed/FrameLog.h"

#include <gtest/gtest.h>

using vx::tool::CFrameLog;

TEST(FrameLog, KeepsTheNewestInOrderWithinItsBound) {
    CFrameLog all;
    CFrameLog bounded(3);
    for (std::uint64_t h = 1; h <= 100; ++h) {
        all.Append(h);
        bounded.Append(h);
        const auto kept = bounded.Snapshot();
        ASSERT_GE(kept.size(), std::min<std::size_t>(h, 3)) << h;
        ASSERT_LT(kept.size(), 6u) << h;
        // With 10 appended and 4 kept, the values must be 7, 8, 9, 10.
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], h - kept.size() + 1 + i) << h;
    }
    EXPECT_EQ(all.Snapshot().size(), 100u);
}
