// The pre-record time that sizes the ring buffers, and the folders of the streams.
#include <gtest/gtest.h>

#include "tools/session/RecordSession.h"

using namespace vx::tool;

TEST(SizingPreRecordTime, RingBuffersHoldPrePlusTwoSecondsOfTheInput) {
    struct Case {
        std::int32_t pre;
        double videoFps, audioFps;
        std::int32_t expected;
    };
    const Case cases[] = {
        {3, 25, 25, 3},                     // the recorder's own sizing fits 25 frames per second
        {3, 25, 0, 3},      {3, 60, 0, 9},  // 300 video frames: (9 + 2) * 25 + 30 = 305
        {3, 25, 46.875, 3},  // AAC at 48 kHz: 235 audio frames fit the 310 audio slots (twice the video's)
        {0, 25, 25, 0},      // 50 audio frames fit the 100 slots of a stream without pre-record
        {0, 25, 120, 2},     // 240 audio frames: 2 * ((2 + 2) * 25 + 30) = 260 slots, pre-record 1 gives 210
        {0, 25, 0, 0},
    };
    for (const Case& c : cases) {
        const std::int32_t p = SizingPreRecordTime(c.pre, c.videoFps, c.audioFps);
        const double span = c.pre + 2.0;
        EXPECT_GE((p + 2) * 25 + (p > 0 ? 30 : 0), span * c.videoFps) << c.pre << " " << c.videoFps;
        EXPECT_GE(2 * ((p + 2) * 25 + (p > 0 ? 30 : 0)), span * c.audioFps) << c.pre << " " << c.audioFps;
        EXPECT_GE(p, c.pre);
        EXPECT_EQ(p, c.expected) << c.pre << " " << c.videoFps << " " << c.audioFps;
    }
}

TEST(StreamFolder, SeveralStreamsRecordIntoFoldersOfTheirOwn) {
    EXPECT_EQ(StreamFolder("rec", 1, 1), "rec");
    EXPECT_EQ(StreamFolder("rec", 3, 2), "rec/stream-2");
}
