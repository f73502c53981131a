// The frame grid a file's video lies on: empty slots before frames that come late, none for early ones,
// a new start after a clock jump, and none where the stamps are known not to place the frame.
#include "record/FrameSlots.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FrameSlots, EmptySlotsBeforeEachFrame) {
    struct Case {
        const char* name;
        int rate;
        std::vector<double> stamps;
        std::vector<int> empty;  // expected EmptyBefore of each
    } cases[] = {
        {"steady 25 fps", 25, {1000, 1040, 1080, 1120}, {0, 0, 0, 0}},
        {"jitter below half a frame", 25, {0, 55, 79, 121, 161}, {0, 0, 0, 0, 0}},
        {"one frame lost after jitter", 25, {0, 60, 80, 160}, {0, 0, 0, 1}},
        {"three frames lost", 25, {0, 40, 200, 240}, {0, 0, 3, 0}},
        {"variable rate: 12.5 fps on a 25 grid", 25, {0, 80, 160, 240}, {0, 1, 1, 1}},
        {"early frames take the next free slot", 25, {0, 10, 20, 30, 160}, {0, 0, 0, 0, 0}},
        {"jitter up to half a frame fills nothing", 25, {0, 60, 80, 140, 160}, {0, 0, 0, 0, 0}},
        {"late by more than half a frame", 25, {0, 61}, {0, 1}},
        {"a slot and a half late: the earlier slot", 25, {0, 100}, {0, 1}},
        {"2 % slow clock: a slot left empty once a frame is half a frame behind",
         25,
         {0,     40.8, 81.6,  122.4, 163.2, 204,   244.8, 285.6, 326.4, 367.2, 408,   448.8, 489.6, 530.4,
          571.2, 612,  652.8, 693.6, 734.4, 775.2, 816,   856.8, 897.6, 938.4, 979.2, 1020,  1060.8},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"gap of ten seconds is filled", 25, {0, 40, 40 + 10000}, {0, 0, 249}},
        {"clock jump ahead starts again", 25, {0, 40, 40 + 10500, 40 + 10540, 40 + 10620}, {0, 0, 0, 0, 1}},
        {"clock jump back starts again", 25, {50000, 50040, 100, 140, 220}, {0, 0, 0, 0, 1}},
        {"no rate, no grid", 0, {0, 400, 800}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameSlots slots;
        slots.Begin(c.rate);
        std::vector<int> got;
        std::int64_t sum = 0;
        for (double ts : c.stamps) {
            const int gap = slots.Gap(ts);
            got.push_back(slots.EmptyBefore(ts));
            sum += got.back();
            if (got.size() > 1 && gap != got.back() && got.back() != 0) ADD_FAILURE() << "Gap said " << gap;
        }
        EXPECT_EQ(got, c.empty);
        EXPECT_EQ(slots.Filled(), sum);
    }
}

// Frames in decode order whose stamps jump ahead and then hold still: told not to fill, the grid follows
// the frames, and a later real gap is filled again from there.
TEST(FrameSlots, NoFillRestartsTheGridAtTheFrame) {
    CFrameSlots slots;
    slots.Begin(25);
    EXPECT_EQ(slots.EmptyBefore(0), 0);
    EXPECT_EQ(slots.Gap(120), 2);
    EXPECT_EQ(slots.EmptyBefore(120, false), 0);  // slot 1
    EXPECT_EQ(slots.EmptyBefore(120), 0);         // early: slot 2
    EXPECT_EQ(slots.EmptyBefore(120), 0);         // slot 3
    EXPECT_EQ(slots.EmptyBefore(240), 0);         // 120 ms after slot 1's stamp: slot 4
    EXPECT_EQ(slots.EmptyBefore(400), 3);         // slot 8: slots 5 to 7 are empty
    EXPECT_EQ(slots.Filled(), 3);
    slots.Begin(25);
    EXPECT_EQ(slots.Gap(1000), 0);  // nothing placed yet
    EXPECT_EQ(slots.Filled(), 0);
}
