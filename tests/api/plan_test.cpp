// The planning rules of the public library: the split of a recording into files, and the rings a
// pre-record time gives.
#include "vexmora/Plan.h"

#include <gtest/gtest.h>

#include <climits>

using namespace vexmora;

TEST(Plan, LastFileTakesARemainderOfUpToATenth) {
    struct Case {
        std::int32_t duration, maxFile;
        std::vector<std::int32_t> files;
    };
    const Case cases[] = {
        {20, 8, {8, 8, 4}}, {90, 60, {60, 30}}, {65, 60, {65}}, {66, 60, {66}}, {67, 60, {60, 7}},
        {3, 1, {1, 1, 1}},  {1, 9, {1}},        {0, 8, {}},     {5, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlanFiles(c.duration, c.maxFile), c.files) << c.duration << "/" << c.maxFile;
        EXPECT_EQ(PlannedFileCount(c.duration, c.maxFile), static_cast<std::int64_t>(c.files.size()));
    }
    for (std::int32_t d = 1; d < 200; ++d)
        for (std::int32_t m : {1, 7, 9, 10, 11, 19, 20, 21, 60})
            EXPECT_EQ(PlannedFileCount(d, m), static_cast<std::int64_t>(PlanFiles(d, m).size())) << d << "/" << m;
    EXPECT_EQ(PlannedFileCount(INT32_MAX, 1), INT32_MAX);  // counted, not listed
}

TEST(Plan, RingsOfAPreRecordTime) {
    struct Case {
        std::int32_t pre, video, audio;
    };
    // (pre + 2) * 25 video frames, 30 more with a pre-record time, and twice as many audio frames.
    const Case cases[] = {{0, 50, 100}, {1, 105, 210}, {3, 155, 310},    {3600, 90080, 180160},
                          {-2, 0, 0},   {-3, 0, 0},    {INT32_MAX, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(RingFramesFor(c.pre).video, c.video) << c.pre;
        EXPECT_EQ(RingFramesFor(c.pre).audio, c.audio) << c.pre;
    }
}

// The first time that holds the frames, as a walk over every time would find it.
TEST(Plan, PreRecordTimeHoldingIsTheFirstThatHolds) {
    auto walk = [](std::int32_t atLeast, std::int64_t video, std::int64_t audio) {
        for (std::int32_t p = std::max(atLeast, 0); p < 100000; ++p) {
            const RingFrames r = RingFramesFor(p);
            if (r.video >= video && r.audio >= audio) return p;
        }
        return -1;
    };
    for (const std::int32_t atLeast : {-5, 0, 1, 3, 17, 3600}) {
        for (const std::int64_t video : {0, 1, 50, 51, 105, 106, 300, 305, 306, 5000, 864480}) {
            for (const std::int64_t audio : {0, 100, 101, 211, 240, 20000}) {
                EXPECT_EQ(PreRecordTimeHolding(atLeast, video, audio), walk(atLeast, video, audio))
                    << atLeast << " " << video << " " << audio;
            }
        }
    }
    // Near the end of the range, and past it: the counts of a longer time no longer fit 32 bits.
    const std::int32_t last = 42949669;  // 2 * ((last + 2) * 25 + 30) is the largest audio count that fits
    ASSERT_GT(RingFramesFor(last).audio, 0);
    ASSERT_EQ(RingFramesFor(last + 1).audio, 0);
    EXPECT_EQ(PreRecordTimeHolding(0, 0, RingFramesFor(last).audio), last);
    EXPECT_EQ(PreRecordTimeHolding(0, 0, std::int64_t{RingFramesFor(last).audio} + 1), -1);
    EXPECT_EQ(PreRecordTimeHolding(0, INT64_MAX, 0), -1);
    EXPECT_EQ(PreRecordTimeHolding(INT32_MAX, 0, 0), -1);
}
