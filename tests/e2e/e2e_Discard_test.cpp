// --discard: every file is read back and checked when it ends (on threads of the tool's own, so when
// exactly is not known here) and then deleted; the summary still carries each file's figures.
#include <gtest/gtest.h>

#include <set>

#include "test_e2e.h"

using namespace vx::test;

TEST(Discard, EachFileIsCheckedAtItsEndAndDeleted) {
    const std::string input = MakeShortClip("discard.mov");
    ASSERT_NE(input, "");
    const std::string out = NewFolder("discard");
    CToolProcess tool("--input " + Quote(input) + " --loop --out " + Quote(out) +
                          " --pre 1 --duration 3 --max-file 1 --discard --json",
                      out + ".err");
    ASSERT_TRUE(tool.Started());
    std::vector<CJson> events;
    std::set<std::string> begun, ended;
    for (std::string line; tool.ReadLine(&line);) {
        CJson e;
        ASSERT_TRUE(ParseJson(line, &e)) << line;
        events.push_back(e);
        const std::string kind = e["event"].m_string, path = e["path"].m_string;
        if (kind == "ProcessBegin") begun.insert(path);
        if (kind == "ProcessEnd") ended.insert(path);
    }
    const int status = tool.Wait();
    EXPECT_EQ(status, 0) << FileBytes(out + ".err");
    EXPECT_EQ(begun.size(), 3u);
    EXPECT_EQ(ended, begun);
    EXPECT_TRUE(FilesIn(out).empty());

    ASSERT_FALSE(events.empty());
    const CJson& summary = events.back();
    ASSERT_EQ(summary["event"].m_string, "summary");
    EXPECT_TRUE(summary["problems"].m_array.empty());
    EXPECT_EQ(summary["exit_code"].m_number, 0);
    ASSERT_EQ(summary["files"].m_array.size(), begun.size());
    for (const CJson& f : summary["files"].m_array) {
        EXPECT_EQ(begun.count(f["path"].m_string), 1u) << f["path"].m_string;
        EXPECT_TRUE(f["readable"].m_bool);
        EXPECT_TRUE(f["deleted"].m_bool);
        EXPECT_GE(f["video_frames"].m_number, 25);  // a second and the pre-record
        EXPECT_GE(f["key_frames"].m_number, 1);
        EXPECT_GT(f["audio_frames"].m_number, 0);
        EXPECT_GT(f["bytes"].m_number, 0);
        EXPECT_EQ(f["missing_video_frames"].m_number, 0);
        EXPECT_EQ(f["video_codec"].m_string, "h264");
    }
}
