#include "tools/options/ToolOptions.h"

#include "vexmora/Version.h"

#include <gtest/gtest.h>

using vx::tool::ParseToolOptions;

namespace {

// Puts the program name first, where argv has it, so tests list only what follows. It takes
// literals only; lists held in a vector are assembled in the loops below.
std::vector<std::string> Args(std::initializer_list<const char*> rest) {
    std::vector<std::string> a{"vexmora-record"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

}  // namespace

TEST(ToolOptions, DefaultsRecordTheSampleLoopedLikeMakeRecord) {
    const auto r = ParseToolOptions(Args({}));
    ASSERT_TRUE(r.m_run) << r.m_message;
    EXPECT_TRUE(r.m_options.m_inputs.empty());
    EXPECT_TRUE(r.m_options.m_loop);
    EXPECT_EQ(r.m_options.m_out, "recordings");
    EXPECT_EQ(r.m_options.m_pre, 3);
    EXPECT_EQ(r.m_options.m_duration, 20);
    EXPECT_EQ(r.m_options.m_max_file, 8);
    EXPECT_EQ(r.m_options.m_streams, 1);
    EXPECT_EQ(r.m_options.m_stream_type, -1);
    EXPECT_FALSE(r.m_options.m_json);
    EXPECT_EQ(r.m_options.m_umask, -1) << "the process's own mask";
    EXPECT_EQ(ParseToolOptions(Args({"--umask", "027"})).m_options.m_umask, 027);
    EXPECT_EQ(ParseToolOptions(Args({"--umask", "0"})).m_options.m_umask, 0);
}

TEST(ToolOptions, EveryOptionIsTaken) {
    // A pre value of 0 is accepted here, while -1 is refused below: zero is the lower bound for
    // it, but not for duration, max-file or streams.
    const auto r = ParseToolOptions(Args({"--input", "rtsp://cam/1", "--out", "/tmp/x", "--pre", "0", "--duration", "5",
                                          "--max-file", "2", "--stream-type", "2", "--streams", "3", "--json"}));
    ASSERT_TRUE(r.m_run) << r.m_message;
    // An ASSERT, since the next line indexes the first input.
    ASSERT_EQ(r.m_options.m_inputs.size(), 1u);
    EXPECT_EQ(r.m_options.m_inputs[0].m_url, "rtsp://cam/1");
    EXPECT_FALSE(r.m_options.m_loop);  // a given input plays once unless asked
    EXPECT_EQ(r.m_options.m_out, "/tmp/x");
    EXPECT_EQ(r.m_options.m_pre, 0);
    EXPECT_EQ(r.m_options.m_duration, 5);
    EXPECT_EQ(r.m_options.m_max_file, 2);
    EXPECT_EQ(r.m_options.m_stream_type, 2);
    EXPECT_EQ(r.m_options.m_streams, 3);
    EXPECT_TRUE(r.m_options.m_json);
    EXPECT_TRUE(ParseToolOptions(Args({"--input", "a.mp4", "--loop"})).m_options.m_loop);
}

TEST(ToolOptions, HelpExitsZeroWithTheOptions) {
    const auto r = ParseToolOptions(Args({"--help"}));
    EXPECT_FALSE(r.m_run);
    EXPECT_EQ(r.m_exit_code, 0);
    for (const char* o : {"--input",       "--out",     "--pre",     "--duration",       "--max-file",
                          "--stream-type", "--streams", "--loop",    "--json",           "--discard",
                          "--repair",      "--inputs",  "--timeout", "--rtsp-transport", "--rtsp-client",
                          "--reconnect",   "--umask",   "027",       "Exit codes",       "4 an input failed"})
        EXPECT_NE(r.m_message.find(o), std::string::npos) << o;
}

TEST(ToolOptions, VersionIsTheProjectsAndExitsZero) {
    const auto r = ParseToolOptions(Args({"--version"}));
    EXPECT_FALSE(r.m_run);
    EXPECT_EQ(r.m_exit_code, 0);
    EXPECT_EQ(r.m_message, std::string("vexmora-record ") + VEXMORA_VERSION + "\n");
    EXPECT_NE(ParseToolOptions(Args({"--help"})).m_message.find("--version"), std::string::npos);
}

TEST(ToolOptions, BadValuesAreOneLineAndExitTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--pre", "-1"}, "--pre"},
        {{"--duration", "0"}, "--duration"},
        {{"--max-file", "0"}, "--max-file"},
        {{"--streams", "0"}, "--streams"},
        {{"--streams", "1025"}, "--streams"},
        {{"--input", "a", "--input", "b", "--streams", "513"}, "at most 1024 streams"},
        {{"--timeout", "0"}, "--timeout"},
        {{"--reconnect", "-2"}, "--reconnect"},
        {{"--rtsp-transport", "http"}, "--rtsp-transport"},
        {{"--rtsp-client", "gstreamer"}, "--rtsp-client"},
        {{"--inputs", "/nonexistent/list"}, "cannot read"},
        {{"--duration", "abc"}, "--duration"},
        {{"--out", ""}, "--out"},
        {{"--bogus"}, "--bogus"},
        {{"--umask", "8"}, "--umask"},
        {{"--umask", "01000"}, "--umask"},
        {{"--umask", "rw"}, "--umask"},
        // Read up to a bound, whatever it is: a device that never ends is refused, not read into memory.
        {{"--inputs", "/dev/zero"}, "is longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a{"vexmora-record"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const auto r = ParseToolOptions(a);
        EXPECT_FALSE(r.m_run) << c.mentions;
        EXPECT_EQ(r.m_exit_code, 2) << c.mentions;
        EXPECT_NE(r.m_message.find(c.mentions), std::string::npos) << r.m_message;
        EXPECT_EQ(r.m_message.find('\n'), std::string::npos) << r.m_message;
    }
}

TEST(ToolOptions, RepairAndDiscard) {
    auto r = ParseToolOptions(Args({"--repair", "/tmp/rec", "--json"}));
    ASSERT_TRUE(r.m_run) << r.m_message;
    EXPECT_EQ(r.m_options.m_repair, "/tmp/rec");
    EXPECT_TRUE(r.m_options.m_json);
    EXPECT_FALSE(r.m_options.m_discard);
    r = ParseToolOptions(Args({"--discard", "--out", "/tmp/rec"}));
    ASSERT_TRUE(r.m_run) << r.m_message;
    EXPECT_TRUE(r.m_options.m_discard);
    // An empty path is how the options say that no repair was asked for, which is why an empty
    // --repair value has to be refused below.
    EXPECT_EQ(r.m_options.m_repair, "");

    // A repair records nothing: recording options with it are refused, and it needs a path.
    const std::vector<std::vector<std::string>> refused = {
        {"--repair", "x", "--input", "a.mp4"},
        {"--repair", "x", "--out", "y"},
        {"--repair", "x", "--discard"},
        {"--repair", "x", "--duration", "5"},
        {"--repair", ""},
        {"--repair"},
    };
    for (const auto& args : refused) {
        std::vector<std::string> a{"vexmora-record"};
        a.insert(a.end(), args.begin(), args.end());
        r = ParseToolOptions(a);
        EXPECT_FALSE(r.m_run) << args.back();
        EXPECT_EQ(r.m_exit_code, 2) << args.back();
        // The message names --repair in every row, including those where a recording option beside
        // it causes the refusal.
        EXPECT_NE(r.m_message.find("--repair"), std::string::npos) << r.m_message;
    }
}
