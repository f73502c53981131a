// SIGINT or SIGTERM in the middle of a file: the tool stops the recording cleanly and leaves only complete
// files.
#include <gtest/gtest.h>

#include <set>

#include "test_e2e.h"

using namespace vx::test;

namespace {

// The name has no SIG prefix because it is used both for kill -INT and, with SIG put before it,
// for the summary's stopped_by. The exit code is 128 plus the signal number: 128 + 2 = 130, 128 +
// 15 = 143.
struct CSignalCase {
    const char* name;
    int exitCode;
};

void PrintTo(const CSignalCase& c, std::ostream* os) { *os << c.name; }

class Interrupt : public testing::TestWithParam<CSignalCase> {};

}  // namespace

TEST_P(Interrupt, LeavesOnlyCompleteRenamedFiles) {
    const CSignalCase& sig = GetParam();
    const std::string input = MakeShortClip(std::string("live-") + sig.name + ".mov");
    ASSERT_NE(input, "");
    const std::string out = NewFolder(std::string("interrupted-") + sig.name);
    // --loop keeps the short clip from running out, and the 60 s duration lies far beyond the
    // first split at about 2 s, so the signal is what ends the run.
    CToolProcess tool(
        "--input " + Quote(input) + " --loop --out " + Quote(out) + " --pre 1 --duration 60 --max-file 2 --json",
        out + ".err");
    ASSERT_TRUE(tool.Started());
    std::string line;

    // Interrupt while the second file is being written: after the first has ended and the next has begun.
    std::vector<CJson> events;
    bool firstEnded = false, interrupted = false;
    // Reading goes on after the signal until the output ends, since the last ProcessEnd and the
    // summary are written during the stop.
    while (tool.ReadLine(&line)) {
        CJson e;
        ASSERT_TRUE(ParseJson(line, &e)) << line;
        events.push_back(e);
        const std::string kind = e["event"].m_string;
        if (kind == "ProcessEnd") firstEnded = true;
        if (kind == "ProcessBegin" && firstEnded && !interrupted) {
            ASSERT_EQ(Shell(std::string("kill -") + sig.name + " " + tool.Pid()).m_exit, 0);
            interrupted = true;
        }
    }
    const int status = tool.Wait();
    ASSERT_TRUE(interrupted);
    // In a wait status the low seven bits hold the ending signal, 0 after a normal exit, and the
    // next byte the exit code: 0x8200 is exit code 130.
    EXPECT_EQ(status & 0x7F, 0) << "ended by a signal instead of stopping";
    EXPECT_EQ((status >> 8) & 0xFF, sig.exitCode);

    std::set<std::string> begun, ended;
    for (const CJson& e : events) {
        if (e["event"].m_string == "ProcessBegin") begun.insert(e["path"].m_string);
        if (e["event"].m_string == "ProcessEnd") ended.insert(e["path"].m_string);
    }
    EXPECT_GE(begun.size(), 2u);
    EXPECT_EQ(ended, begun);  // the cut file's end came from the stop
    ASSERT_FALSE(events.empty());
    const CJson& summary = events.back();
    EXPECT_EQ(summary["event"].m_string, "summary");
    EXPECT_EQ(summary["stopped_by"].m_string, std::string("SIG") + sig.name);
    EXPECT_TRUE(summary["problems"].m_array.empty());

    const auto files = FilesIn(out);
    // Equal counts, with each name found among the begun paths below, mean the folder holds
    // exactly the announced files.
    EXPECT_EQ(files.size(), begun.size());
    for (const std::string& f : files) {
        EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
        EXPECT_NE(begun.count(out + "/" + f), 0u) << f;
        EXPECT_EQ(DecodeErrors(out + "/" + f), "") << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(CSignalCase{"INT", 130}, CSignalCase{"TERM", 143}),
                         [](const testing::TestParamInfo<CSignalCase>& i) { return std::string(i.param.name); });
