// The list of inputs: what a line of an inputs file means, and which names may become folders.
#include "tools/options/InputList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_media.h"
#include "tools/options/ToolOptions.h"

using namespace vx::tool;

TEST(InputList, LinesAreAUrlAndAnOptionalName) {
    std::string error;
    // One text covers the line rules: comments, a blank line, repeated and leading spaces, and a
    // CRLF ending that must not stay in the name.
    const auto inputs = ParseInputList("# cameras\n\nrtsp://10.0.0.5/main  hall\r\n  clip.mp4\n#rtsp://off\n", &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].m_url, "rtsp://10.0.0.5/main");
    EXPECT_EQ(inputs[0].m_name, "hall");
    EXPECT_EQ(inputs[1].m_url, "clip.mp4");
    EXPECT_EQ(inputs[1].m_name, "");
    // Three fields are one too many: the call yields no entries at all, and the message counts
    // lines from 1.
    EXPECT_TRUE(ParseInputList("a b c\n", &error).empty());
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

TEST(InputList, NamesBecomeOnePlainFolderEach) {
    struct Case {
        std::vector<CInputEntry> inputs;
        const char* problem;  // "" when accepted
    };
    const Case cases[] = {
        {{{"a", ""}, {"b", "door"}, {"c", ""}}, ""},
        {{{"a", "input-2"}, {"b", ""}}, "given twice"},  // an unnamed one would take it
        {{{"a", "x"}, {"b", "x"}}, "given twice"},
        {{{"a", "../escape"}}, "not a plain folder name"},
        {{{"a", "sub/dir"}}, "not a plain folder name"},
        {{{"a", ".."}}, "not a plain folder name"},
        {{{"a", ".hidden"}}, "not a plain folder name"},
        {{{"a", "-rf"}}, "not a plain folder name"},
    };
    // Each case is copied because NameInputs writes the names into the list it is given, and the
    // table is const.
    for (Case c : cases) {
        const std::string problem = NameInputs(c.inputs);
        // The checks below go by index, so an accepted case needs three inputs with the middle one
        // named door.
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(c.inputs[0].m_name, "input-1");
            EXPECT_EQ(c.inputs[1].m_name, "door");
            EXPECT_EQ(c.inputs[2].m_name, "input-3");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST(InputList, InputOptionsAndAnInputsFileMakeOneList) {
    const std::string list = vx::test::ScratchDir() + "/inputs.txt";
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before the options are parsed.
    std::ofstream(list) << "rtsp://cam/2 yard\nudp://127.0.0.1:5000\n";
    const auto r = ParseToolOptions({"vexmora-record", "--input", "a.mp4", "--inputs", list, "--input", "b.mp4"});
    ASSERT_TRUE(r.m_run) << r.m_message;
    std::vector<std::string> seen;
    for (const CInputEntry& in : r.m_options.m_inputs) seen.push_back(in.m_url + " " + in.m_name);
    // Both --input entries come first although --inputs stands between them. Numbers follow the
    // place in the merged list: the last entry is fourth, hence input-4, though it is only the
    // third without a name.
    EXPECT_EQ(seen, (std::vector<std::string>{"a.mp4 input-1", "b.mp4 input-2", "rtsp://cam/2 yard",
                                              "udp://127.0.0.1:5000 input-4"}));
    EXPECT_EQ(r.m_options.m_timeout, 10);
    EXPECT_EQ(r.m_options.m_rtsp_transport, "tcp");
    EXPECT_EQ(r.m_options.m_reconnect, -1);

    // Reopening truncates the file, so only a comment is left in it.
    std::ofstream(list) << "# nothing\n";
    const auto empty = ParseToolOptions({"vexmora-record", "--inputs", list});
    EXPECT_EQ(empty.m_exit_code, 2);
    EXPECT_NE(empty.m_message.find("lists no input"), std::string::npos) << empty.m_message;
}
