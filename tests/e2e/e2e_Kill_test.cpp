// A recording killed with SIGKILL at any moment loses at most about a second: for a low and a high bit
// rate, killed just after a file begins, in the middle of a file and just before a split, every video
// frame the tool pushed more than a second before the kill is found, by the hash of its bytes, in the
// files --repair leaves, and every file decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_e2e.h"

using namespace vx::test;

namespace {

using Clock = std::chrono::steady_clock;

struct CKillCase {
    const char* name;
    const char* rate;   // "low" or "high"
    double afterBegin;  // seconds after the second file's ProcessBegin
};

// --max-file 4: the second file splits about 4 s after it began. Just after a file begins means a quarter of
// a second in: the frames pushed while the last file was synced are still in the pre-record ring until the
// new file has read them, and what is still in the ring is not yet the recorder's to keep.
const CKillCase kCases[] = {
    {"Low_JustAfterBegin", "low", 0.25},   {"Low_MidFile", "low", 2.0},   {"Low_BeforeSplit", "low", 3.8},
    {"High_JustAfterBegin", "high", 0.25}, {"High_MidFile", "high", 2.0}, {"High_BeforeSplit", "high", 3.8},
};

void PrintTo(const CKillCase& c, std::ostream* os) { *os << c.name; }

// About 300 kbit/s at 320x240 and 8 Mbit/s at 1280x720, in Annex B as a camera sends it (the bytes pushed
// are then the input's packets), 20 s of unique pictures.
std::string Input(const std::string& rate) {
    const bool low = rate == "low";
    return MakeMedia(std::string("kill-") + rate + ".nut",
                     std::string("-f lavfi -i testsrc2=size=") + (low ? "320x240" : "1280x720") +
                         ":rate=25,noise=alls=10:allf=t -f lavfi -i sine=frequency=440:sample_rate=8000 -t 20 "
                         "-c:v libx264 -preset ultrafast -b:v " +
                         (low ? "300k" : "8M") + " -maxrate " + (low ? "300k" : "8M") + " -bufsize " +
                         (low ? "300k" : "8M") +
                         " -g 25 -bf 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -c:a pcm_mulaw -ar 8000 -ac 1");
}

struct CPacket {
    double pts = 0.0;
    std::string hash;
};

// The video packets of a file in order, each with its time stamp and the MD5 of its bytes.
std::vector<CPacket> VideoPackets(const std::string& path) {
    const CRun r = Shell(Quote(VX_FFPROBE) +
                         " -v error -select_streams v -show_entries packet=pts_time,data_hash "
                         "-show_data_hash MD5 -of csv=p=0 " +
                         Quote(path));
    std::vector<CPacket> out;
    std::istringstream lines(r.m_out);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        CPacket p;
        try {
            p.pts = std::stod(line.substr(0, comma));
        } catch (...) {
            p.pts = -1.0;  // an AVI packet has no time of its own
        }
        p.hash = line.substr(comma + 1);
        out.push_back(p);
    }
    return out;
}

class Kill : public testing::TestWithParam<CKillCase> {};

}  // namespace

TEST_P(Kill, EveryFramePushedASecondBeforeTheKillSurvives) {
    const CKillCase& c = GetParam();
    const std::string input = Input(c.rate);
    ASSERT_NE(input, "");
    const std::vector<CPacket> pushed = VideoPackets(input);
    ASSERT_GE(pushed.size(), 400u);
    const std::string out = NewFolder(std::string("kill-") + c.name);

    double killedAt = 0.0;  // the tool's own clock, in seconds since it began feeding
    {
        CToolProcess tool(
            "--input " + Quote(input) + " --out " + Quote(out) + " --pre 1 --duration 60 --max-file 4 --json",
            out + ".err");
        ASSERT_TRUE(tool.Started());
        std::string line;
        int begins = 0;
        double beganAt = 0.0;
        Clock::time_point readAt;
        while (begins < 2 && tool.ReadLine(&line)) {
            CJson e;
            ASSERT_TRUE(ParseJson(line, &e)) << line;
            if (e["event"].m_string != "ProcessBegin") continue;
            ++begins;
            beganAt = e["time"].m_number;
            readAt = Clock::now();
        }
        ASSERT_EQ(begins, 2) << FileBytes(out + ".err");
        std::this_thread::sleep_until(readAt + std::chrono::milliseconds(static_cast<int>(c.afterBegin * 1000)));
        killedAt = beganAt + std::chrono::duration<double>(Clock::now() - readAt).count();
        ASSERT_EQ(Shell("kill -KILL " + tool.Pid()).m_exit, 0);
        ASSERT_EQ(tool.Wait() & 0x7F, SIGKILL);
    }

    const CRun repair = RunTool("--repair " + Quote(out) + " --json");
    ASSERT_EQ(repair.m_exit, 0) << repair.m_err << repair.m_out;
    for (const CJson& r : JsonLines(repair.m_out)) {
        if (r["event"].m_string == "repair") {
            EXPECT_TRUE(r["status"].m_string == "repaired" || r["status"].m_string == "removed")
                << r["status"].m_string << ": " << r["message"].m_string;
        }
    }
    const std::vector<std::string> files = FilesIn(out);
    ASSERT_FALSE(files.empty());
    std::set<std::string> found;
    std::set<std::size_t> headed;  // pushed frames a file begins with: its first chunk also holds the codec setup
    std::map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < pushed.size(); ++i) indexOf[pushed[i].hash] = i;
    std::size_t first = pushed.size();
    for (const std::string& name : files) {
        const std::string path = out + "/" + name;
        ASSERT_EQ(name.substr(name.size() - 4), ".avi") << name;
        EXPECT_EQ(DecodeErrors(path), "") << name;
        const std::vector<CPacket> got = VideoPackets(path);
        for (const CPacket& p : got) found.insert(p.hash);
        if (got.size() >= 2 && indexOf.count(got[1].hash) != 0 && indexOf[got[1].hash] > 0) {
            headed.insert(indexOf[got[1].hash] - 1);
            first = std::min(first, indexOf[got[1].hash] - 1);
        }
    }
    ASSERT_LT(first, pushed.size()) << "no file holds frames of the input";
    // Frames are pushed on the wall clock from the start of the input: each at its time stamp.
    std::size_t expected = 0, missing = 0;
    std::string firstMissing;
    for (std::size_t i = first; i < pushed.size() && pushed[i].pts < killedAt - 1.0; ++i) {
        ++expected;
        if (found.count(pushed[i].hash) != 0 || headed.count(i) != 0) continue;
        if (missing++ == 0) firstMissing = std::to_string(pushed[i].pts);
    }
    EXPECT_GE(expected, 50u);
    EXPECT_EQ(missing, 0u) << "of " << expected << " frames pushed up to " << killedAt - 1.0
                           << " s, the first missing at " << firstMissing << " s";
}

INSTANTIATE_TEST_SUITE_P(Moments, Kill, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CKillCase>& i) { return std::string(i.param.name); });
