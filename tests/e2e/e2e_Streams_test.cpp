// Several streams fed from one input: one recording each, in folders of their own.
#include <gtest/gtest.h>

#include "test_e2e.h"

using namespace vx::test;

TEST(Streams, EachStreamRecordsItsOwnCompleteFiles) {
    const std::string input = MakeShortClip("streams.mov");
    ASSERT_NE(input, "");
    const std::string out = NewFolder("streams");
    const CRun run = RunTool("--input " + Quote(input) + " --loop --out " + Quote(out) +
                             " --streams 3 --stream-type 1 --pre 1 --duration 2 --max-file 1 --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back()["problems"].m_array.empty());
    // Three streams with two files each make six: every stream records 2 seconds cut into files of
    // 1, and the one summary lists the files of all streams together.
    EXPECT_EQ(lines.back()["files"].m_array.size(), 6u);
    // Streams count from 1, so the folders run from stream-1 to stream-3. Counting in each folder
    // catches a file that went to another stream's folder, which the total alone would not show.
    for (int stream = 1; stream <= 3; ++stream) {
        const std::string folder = out + "/stream-" + std::to_string(stream);
        const auto files = FilesIn(folder);
        EXPECT_EQ(files.size(), 2u) << folder;
        for (const std::string& f : files) {
            EXPECT_NE(f.find("-av-1.avi"), std::string::npos) << f;  // the stream type names the files
            EXPECT_EQ(DecodeErrors(folder + "/" + f), "") << f;
        }
    }
}

// More streams than one feed pushes to: the input is read by several feeds, and every stream records.
TEST(Streams, StreamsOfEveryFeedRecord) {
    const std::string input = MakeShortClip("streams-feeds.mov");
    ASSERT_NE(input, "");
    const std::string out = NewFolder("streams-feeds");
    const CRun run = RunTool("--input " + Quote(input) + " --loop --out " + Quote(out) +
                             " --streams 65 --pre 1 --duration 1 --max-file 1 --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["inputs"].m_array.at(0)["recordings"].m_number, 65.0);
    EXPECT_FALSE(FilesIn(out + "/stream-65").empty());
}
