// The later-end handshake between the control's thread and a record thread.
#include "record/EndRequest.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(EndRequest, AsksTakesAndShutsTheDoor) {
    CEndRequest r;
    EXPECT_EQ(r.Take(0), std::nullopt) << "nothing asked";
    EXPECT_TRUE(r.Ask(1000, 5));
    EXPECT_TRUE(r.Ask(2000, 1)) << "a nearer end is accepted and changes nothing";
    // The first ask ends at tick 1000 + 5000 = 6000, the second at 2000 + 1000 = 3000. The later
    // one stands, and Take gives what is left of it in milliseconds: 6000 - 1500.
    EXPECT_EQ(r.Take(1500), std::optional<std::int64_t>(4500));
    EXPECT_EQ(r.Take(1500), std::nullopt) << "taken once";

    EXPECT_TRUE(r.Ask(0xFFFFF000u, 10)) << "the tick clock wraps within the ask";
    EXPECT_TRUE(r.Ask(0xFFFFF000u, 20));
    // The asks start 4096 ms before the 32-bit tick wraps, so both ends lie past zero; 20000 -
    // 1000 ms remain.
    EXPECT_EQ(r.Take(0xFFFFF000u + 1000u), std::optional<std::int64_t>(19000));
    EXPECT_TRUE(r.Ask(100, 1));
    // The end was tick 1100. Take gives zero, not a negative rest, and not nullopt, which means no
    // ask.
    EXPECT_EQ(r.Take(5000), std::optional<std::int64_t>(0)) << "an end already passed";

    EXPECT_TRUE(r.Ask(0, 3));
    EXPECT_FALSE(r.Close()) << "a pending ask keeps the run going";
    EXPECT_TRUE(r.Take(0).has_value());
    EXPECT_TRUE(r.Close());
    EXPECT_FALSE(r.Ask(0, 3)) << "too late: the run has ended";
    r.Reset();
    EXPECT_TRUE(r.Ask(0, 3)) << "a new run";
    r.Shut();
    EXPECT_FALSE(r.Ask(0, 3));
    EXPECT_EQ(r.Take(0), std::nullopt) << "a shut door drops what was pending";
}

TEST(EndRequest, RefusesSecondsOutOfRange) {
    CEndRequest r;
    for (const std::int32_t seconds : {0, -1, CEndRequest::kMaxSeconds + 1}) {
        EXPECT_FALSE(r.Ask(0, seconds)) << seconds;
    }
    // The upper limit itself is accepted.
    EXPECT_TRUE(r.Ask(0, CEndRequest::kMaxSeconds));
}

}  // namespace
