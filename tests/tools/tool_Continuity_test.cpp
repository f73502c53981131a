#include "tools/feed/Continuity.h"

#include <gtest/gtest.h>

using namespace vx::tool;

TEST(Continuity, AFileMustBeAnUnbrokenRunOfThePushedFrames) {
    using V = std::vector<std::uint64_t>;
    const V pushed = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7};  // a loop played twice, then on
    struct Case {
        V file;
        bool matched;
        std::int64_t missing;
    };
    const Case cases[] = {
        {{3, 4, 5}, true, 0},
        {{5, 6, 1, 2}, true, 0},           // across the loop's seam
        {{1, 2, 3, 4, 5, 6, 7}, true, 0},  // the second pass is the unbroken one
        {{2, 4, 5}, true, 1},
        {{1, 6, 7}, true, 4},
        {{3, 9}, false, 0},  // a frame that was never pushed
        {{8}, false, 0},
        {{}, true, 0},
    };
    for (const Case& c : cases) {
        const CContinuity r = CheckContinuity(pushed, c.file);
        EXPECT_EQ(r.m_matched, c.matched) << testing::PrintToString(c.file);
        EXPECT_EQ(r.m_missing, c.missing) << testing::PrintToString(c.file);
    }
    // An older unbroken run wins over a newer one with a gap.
    const CContinuity older = CheckContinuity({1, 2, 3, 1, 9, 2, 3}, {1, 2, 3});
    EXPECT_TRUE(older.m_matched);
    EXPECT_EQ(older.m_missing, 0);
}

TEST(Continuity, HashTellsFramesApart) {
    const std::uint8_t a[] = {1, 2, 3};
    const std::uint8_t b[] = {1, 2, 4};
    const std::uint8_t zeros[2] = {0, 0};
    EXPECT_EQ(FrameHash(a, 3), FrameHash(a, 3));
    EXPECT_NE(FrameHash(a, 3), FrameHash(b, 3));
    EXPECT_NE(FrameHash(a, 2), FrameHash(a, 3));
    EXPECT_NE(FrameHash(zeros, 1), FrameHash(zeros, 2));
}
