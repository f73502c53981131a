// Each refusal is one clear line on standard error and a non-zero exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "test_e2e.h"

using namespace vx::test;

namespace {

// One row of the refusal table. The arguments are a std::string because they are put together at
// run time from scratch paths; the message is a fragment that may stand anywhere in standard
// error.
struct CErrorCase {
    const char* name;
    std::string args;
    int exit;
    const char* message;
};

// The function-local static encodes the clip on the first call and hands the same path to later
// callers. Its length matters: at one second it is a valid input, yet too short for the row that
// asks for --pre 3 and expects the tool to want 4 s.
std::string Sample() {
    static const std::string path = MakeMedia(
        "short.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -pix_fmt yuv420p -c:v libx264 -g 10");
    return path;
}

}  // namespace

TEST(Errors, EachRefusalIsExplained) {
    // Serves two rows: as an input that is no media, and as a regular file where a parent folder
    // would have to be, so that creating plain/rec fails.
    const std::string plainFile = ScratchDir() + "/plain";
    std::ofstream(plainFile) << "x";
    const std::string mjpeg = MakeMedia("mjpeg.avi", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -c:v mjpeg");
    const std::string audioOnly = MakeMedia("tone.wav", "-f lavfi -i sine=sample_rate=8000:duration=1");
    // Against the 40x30 minimum only the width of 32x32 falls short; the height passes.
    const std::string tiny =
        MakeMedia("tiny.mp4", "-f lavfi -i testsrc2=size=32x32:rate=25:duration=4 -pix_fmt yuv420p -c:v libx264");
    const std::string out = " --out " + Quote(NewFolder("out")) + " ";
    // Exit code 1 goes with an input or folder that cannot be used, 2 with a bad command line. The
    // rows for 2 give no --input, so the option itself must be what is reported.
    const CErrorCase cases[] = {
        {"missing input", "--input " + Quote(ScratchDir() + "/none.mp4") + out, 1, "cannot open input"},
        {"not media", "--input " + Quote(plainFile) + out, 1, "cannot open input"},
        {"unsupported video", "--input " + Quote(mjpeg) + out, 1,
         "unsupported video codec mjpeg; supported are H.264, H.265 and MPEG-4 Part 2"},
        {"no video", "--input " + Quote(audioOnly) + out, 1, "has no video stream"},
        {"picture too small", "--input " + Quote(tiny) + out, 1, "smaller than the recorder takes (at least 40x30)"},
        {"folder below a file", "--input " + Quote(Sample()) + " --out " + Quote(plainFile + "/rec"), 1,
         "cannot create storage folder"},
        {"folder not writable", "--input " + Quote(Sample()) + " --out /proc/1", 1, "is not writable"},
        {"input too short", "--input " + Quote(Sample()) + out + "--pre 3", 1, "the input ended before 4 s"},
        {"bad duration", "--duration 0", 2, "--duration must be at least 1 second"},
        {"bad pre", "--pre -2", 2, "--pre must be between 0 and 3600 seconds"},
        {"not a number", "--max-file x", 2, "--max-file"},
        {"unknown option", "--frobnicate", 2, "--frobnicate"},
    };
    for (const CErrorCase& c : cases) {
        const CRun r = RunTool(c.args);
        EXPECT_EQ(r.m_exit, c.exit) << c.name << ": " << r.m_err;
        EXPECT_NE(r.m_err.find(c.message), std::string::npos) << c.name << ": " << r.m_err;
        // Exactly one newline: extra output fails the row, and so does a message without its line
        // end.
        EXPECT_EQ(std::count(r.m_err.begin(), r.m_err.end(), '\n'), 1) << c.name << ": " << r.m_err;
    }
}

// With --json the error is the sole line on standard output, with no summary after it.
TEST(Errors, JsonModeReportsTheErrorAsAnEvent) {
    const CRun r = RunTool("--input " + Quote(ScratchDir() + "/none.mp4") + " --json");
    EXPECT_EQ(r.m_exit, 1);
    const auto lines = JsonLines(r.m_out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"].m_string, "error");
    EXPECT_NE(lines[0]["message"].m_string.find("cannot open input"), std::string::npos);
}

// A storage folder with less than 200 MiB free, on a small tmpfs in a private mount namespace.
TEST(Errors, FullStorageIsRefusedBeforeRecording) {
    const std::string mnt = NewFolder("small");
    // A trial of the mount alone, so that a system forbidding it skips the test. This mount
    // disappears with its namespace, which is why the next command mounts again.
    const CRun probe = Shell("unshare -r -m sh -c " + Quote("mount -t tmpfs -o size=50m none " + Quote(mnt)));
    if (probe.m_exit != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.m_err;
    const CRun r =
        Shell("unshare -r -m sh -c " + Quote("mount -t tmpfs -o size=50m none " + Quote(mnt) + " && " + Quote(VX_TOOL) +
                                             " --input " + Quote(Sample()) + " --out " + Quote(mnt + "/rec")));
    EXPECT_EQ(r.m_exit, 1) << r.m_err;
    EXPECT_NE(r.m_err.find("less than 200 MiB free"), std::string::npos) << r.m_err;
}
