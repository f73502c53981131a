/*
 * Checks that ranges in a CPU list include both ends, so "0-3,8,10-11" is 4 + 1 + 2 = 7, and that
 * malformed lists count 0.
 */
#include "tools/session/Cores.h"

#include <gtest/gtest.h>

TEST(Cores, CpuListsAreCounted) {
    const std::pair<const char*, unsigned> cases[] = {
        {"0", 1}, {"0-1", 2}, {"0-3,8,10-11", 7}, {"5-5", 1}, {"", 0}, {"3-1", 0}, {"x", 0}, {"1-", 0},
    };
    for (const auto& [list, n] : cases) EXPECT_EQ(vx::tool::CountCpuList(list), n) << list;
    EXPECT_GE(vx::tool::UsableCores(), 1u);
}
