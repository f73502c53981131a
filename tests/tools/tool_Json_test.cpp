/*
 * Compares the tool's JSON builders with exact expected text, so a change in escaping, member
 * order, spacing or number format fails here.
 */
#include "tools/report/Json.h"

#include <gtest/gtest.h>

using namespace vx::tool;

TEST(Json, TextIsEscaped) {
    EXPECT_EQ(JsonQuote("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
    EXPECT_EQ(JsonQuote("recordings/093005-av-1.avi"), "\"recordings/093005-av-1.avi\"");
    EXPECT_EQ(JsonQuote("\xc3\xa4"), "\"\xc3\xa4\"");  // UTF-8 stays as it is
}

TEST(Json, ObjectsKeepTheirMembersInOrder) {
    // The double 1.5 must come out with three decimals, as 1.500, while AddRaw puts its text in
    // without quotes.
    const std::string s = CJsonObject()
                              .Add("event", "ProcessBegin")
                              .Add("file_id", std::int64_t{42})
                              .Add("time", 1.5)
                              .Add("repeat", false)
                              .AddRaw("files", "[]")
                              .Str();
    EXPECT_EQ(s, "{\"event\":\"ProcessBegin\",\"file_id\":42,\"time\":1.500,\"repeat\":false,\"files\":[]}");
    // 0.0 / 0.0 is NaN, which JSON cannot express as a number, so null is expected.
    EXPECT_EQ(CJsonObject().Add("x", 0.0 / 0.0).Str(), "{\"x\":null}");
    EXPECT_EQ(CJsonObject().Str(), "{}");
}

TEST(Json, ArraysJoinTheirValues) {
    EXPECT_EQ(JsonArray({}), "[]");
    EXPECT_EQ(JsonArray({"{}", "1"}), "[{},1]");
    EXPECT_EQ(JsonTextArray({"a", "b\"c"}), "[\"a\",\"b\\\"c\"]");
}
