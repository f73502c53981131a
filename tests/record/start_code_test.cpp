// Where the next unit of an Annex B byte stream begins.
#include "record/StartCode.h"

#include <gtest/gtest.h>

#include <vector>

// The result is the index just behind the 1 that ends a code, and extra leading zeros do not
// matter. In {0, 0, 0, 1, 0x67} the 1 is at index 3, so the answer is 4. A search from 3 skips the
// first code and finds the 1 at index 6, giving 7.
TEST(StartCode, NextUnitBeginsBehindThreeBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t from;
        std::size_t behind;
    } cases[] = {
        {"three-byte code", {0, 0, 1, 0x65}, 0, 3},
        {"four-byte code", {0, 0, 0, 1, 0x67}, 0, 4},
        {"more leading zeros", {0, 0, 0, 0, 0, 1, 0x09}, 0, 6},
        {"code that ends the bytes", {0xAB, 0, 0, 1}, 0, 4},
        {"second code, searched from behind the first", {0, 0, 1, 0x67, 0, 0, 1, 0x68}, 3, 7},
        {"from behind the last code", {0, 0, 1, 0x65, 0x88}, 3, kNoStartCode},
        {"two zeros only", {0x65, 0, 0}, 0, kNoStartCode},
        {"one in the wrong place", {0, 1, 0, 0x01, 0}, 0, kNoStartCode},
        {"empty", {}, 0, kNoStartCode},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextStartCode(c.bytes.data(), c.bytes.size(), c.from), c.behind) << c.name;
    }
}
