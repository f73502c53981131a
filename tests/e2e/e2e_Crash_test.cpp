// A recording killed with SIGKILL in the middle of a file leaves its temporary file; --repair makes it a
// complete AVI file that ffprobe indexes and ffmpeg decodes, never touches the complete ones, and a second
// repair finds nothing left to do.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "test_e2e.h"

using namespace vx::test;
namespace fs = std::filesystem;

namespace {

struct CCrashCase {
    const char* name;
    const char* container;
    const char* encode;  // ffmpeg output options
};

// Enough bits per second that the recorder's 2 MiB write buffer reaches the disk a few times per file.
const CCrashCase kCases[] = {
    {"H264_G711", "mov", "-c:v libx264 -preset ultrafast -qp 24 -c:a pcm_mulaw"},
    {"H265_AAC", "mkv", "-c:v libx265 -preset ultrafast -x265-params log-level=none:qp=24 -c:a aac"},
    {"MP4V_G711", "avi", "-c:v mpeg4 -q:v 3 -c:a pcm_mulaw"},
};

void PrintTo(const CCrashCase& c, std::ostream* os) { *os << c.name; }

std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// The idx1 entries of an AVI file, walked from its top-level chunks.
struct CIndex {
    bool m_found = false;
    std::int64_t m_video = 0, m_audio = 0, m_video_keys = 0;
    bool m_first_video_key = false;
};

CIndex ReadIndex(const std::string& bytes) {
    CIndex x;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "AVI ") != 0) return x;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Le32(bytes, at + 4);
        if (bytes.compare(at, 4, "idx1") == 0 && at + 8 + size <= bytes.size()) {
            x.m_found = true;
            for (std::size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
                const bool key = (Le32(bytes, e + 4) & 0x10) != 0;  // AVIIF_KEYFRAME
                if (bytes.compare(e, 4, "00dc") == 0) {
                    if (x.m_video == 0) x.m_first_video_key = key;
                    ++x.m_video;
                    x.m_video_keys += key ? 1 : 0;
                } else if (bytes.compare(e, 4, "01wb") == 0) {
                    ++x.m_audio;
                }
            }
        }
        at += 8 + size + (size & 1);
    }
    return x;
}

// Per stream type ("video", "audio"): the frame count its header declares and the packets ffprobe reads.
struct CCounts {
    std::string m_declared;
    std::int64_t m_packets = -1;
};
std::map<std::string, CCounts> PacketsOf(const std::string& path) {
    const CRun r = Shell(Quote(VX_FFPROBE) +
                         " -v error -count_packets -show_entries "
                         "stream=codec_type,nb_frames,nb_read_packets -of csv=p=0 " +
                         Quote(path));
    std::map<std::string, CCounts> n;
    std::istringstream lines(r.m_out);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(','), second = line.rfind(',');
        if (first == std::string::npos || second == first) continue;
        n[line.substr(0, first)] =
            CCounts{line.substr(first + 1, second - first - 1), std::stoll(line.substr(second + 1))};
    }
    return n;
}

std::string FirstVideoPacketFlags(const std::string& path) {
    const CRun r = Shell(Quote(VX_FFPROBE) +
                         " -v error -select_streams v -read_intervals %+#1 -show_entries "
                         "packet=flags -of csv=p=0 " +
                         Quote(path));
    return r.m_out.substr(0, r.m_out.find('\n'));
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> c;
    for (const std::string& name : FilesIn(folder)) c[name] = FileBytes(folder + "/" + name);
    return c;
}

class Crash : public testing::TestWithParam<CCrashCase> {};

}  // namespace

TEST_P(Crash, KilledRecordingIsRepairedIntoACompleteFile) {
    const CCrashCase& c = GetParam();
    const std::string input = MakeMedia(
        std::string("crash-") + c.name + "." + c.container,
        std::string("-f lavfi -i testsrc2=size=640x480:rate=25:duration=4 -f lavfi -i sine=sample_rate=8000:duration=4 "
                    "-vf noise=alls=20:allf=t -pix_fmt yuv420p -g 25 -shortest ") +
            c.encode);
    ASSERT_NE(input, "");
    const std::string out = NewFolder(std::string("crash-") + c.name);
    std::string tmp;
    {
        CToolProcess tool(
            "--input " + Quote(input) + " --loop --out " + Quote(out) + " --pre 1 --duration 60 --max-file 4 --json",
            out + ".err");
        ASSERT_TRUE(tool.Started());
        // Kill it in the second file, once several MiB of it are on the disk: the first file is complete.
        std::string line, begun;
        bool firstEnded = false;
        while (begun.empty() && tool.ReadLine(&line)) {
            CJson e;
            ASSERT_TRUE(ParseJson(line, &e)) << line;
            if (e["event"].m_string == "ProcessEnd") firstEnded = true;
            if (e["event"].m_string == "ProcessBegin" && firstEnded) begun = e["path"].m_string;
        }
        ASSERT_NE(begun, "") << FileBytes(out + ".err");
        tmp = begun + ".tmp";
        std::error_code ec;
        for (int i = 0; i < 400 && fs::file_size(tmp, ec) < 5u * 1024 * 1024; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_GE(fs::file_size(tmp, ec), 5u * 1024 * 1024) << "the file in progress does not grow";
        ASSERT_EQ(Shell("kill -KILL " + tool.Pid()).m_exit, 0);
        const int status = tool.Wait();
        ASSERT_EQ(status & 0x7F, SIGKILL);
    }
    const std::string finalPath = tmp.substr(0, tmp.size() - 4);
    const auto before = Contents(out);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before.count(fs::path(tmp).filename().string()), 1u);

    const CRun repair = RunTool("--repair " + Quote(out) + " --json");
    ASSERT_EQ(repair.m_exit, 0) << repair.m_err << repair.m_out;
    const auto lines = JsonLines(repair.m_out);
    ASSERT_EQ(lines.size(), 2u) << repair.m_out;
    const CJson& r = lines[0];
    EXPECT_EQ(r["event"].m_string, "repair");
    EXPECT_EQ(r["status"].m_string, "repaired") << r["message"].m_string;
    EXPECT_EQ(r["path"].m_string, tmp);
    EXPECT_EQ(r["final_path"].m_string, finalPath);
    EXPECT_GE(r["video_chunks"].m_number, 25);  // more than a second of a 4 s file was on the disk
    EXPECT_GT(r["audio_chunks"].m_number, 0);
    EXPECT_GE(r["key_frames"].m_number, 1);
    EXPECT_GT(r["kept_bytes"].m_number, 2 * 1024 * 1024);
    EXPECT_EQ(lines[1]["event"].m_string, "repair_summary");
    EXPECT_EQ(lines[1]["repaired"].m_number, 1);
    EXPECT_EQ(lines[1]["exit_code"].m_number, 0);

    // The complete file is as it was; the temporary one is now complete under its final name.
    const auto after = Contents(out);
    ASSERT_EQ(after.size(), 2u);
    for (const auto& [name, bytes] : before) {
        if (out + "/" + name == tmp) continue;
        EXPECT_EQ(after.count(name) ? after.at(name) : "", bytes) << name;
    }
    const std::string finalName = fs::path(finalPath).filename().string();
    ASSERT_EQ(after.count(finalName), 1u);

    // What ffprobe reads is what the index lists; the index starts on a key frame and counts what the
    // repair said; the whole file decodes without an error.
    const CIndex idx = ReadIndex(after.at(finalName));
    ASSERT_TRUE(idx.m_found);
    EXPECT_TRUE(idx.m_first_video_key);
    EXPECT_EQ(idx.m_video, r["video_chunks"].m_number);
    EXPECT_EQ(idx.m_audio, r["audio_chunks"].m_number);
    EXPECT_EQ(idx.m_video_keys, r["key_frames"].m_number);
    auto counts = PacketsOf(finalPath);
    EXPECT_EQ(counts["video"].m_packets, idx.m_video);
    EXPECT_EQ(counts["video"].m_declared, std::to_string(idx.m_video));  // the header was rewritten
    EXPECT_EQ(counts["audio"].m_packets, idx.m_audio);
    EXPECT_EQ(FirstVideoPacketFlags(finalPath).substr(0, 1), "K");
    EXPECT_EQ(DecodeErrors(finalPath), "");

    // A second repair has nothing to do and changes nothing.
    const CRun again = RunTool("--repair " + Quote(out) + " --json");
    EXPECT_EQ(again.m_exit, 0) << again.m_err;
    const auto againLines = JsonLines(again.m_out);
    ASSERT_EQ(againLines.size(), 1u) << again.m_out;
    EXPECT_EQ(againLines[0]["files"].m_number, 0);
    EXPECT_EQ(Contents(out), after);
    // Named directly, the repaired file is left alone: it is not a temporary file.
    const CRun direct = RunTool("--repair " + Quote(finalPath) + " --json");
    EXPECT_EQ(direct.m_exit, 0) << direct.m_err;
    EXPECT_NE(direct.m_out.find("\"changed\":false"), std::string::npos) << direct.m_out;
    EXPECT_EQ(Contents(out), after);
}

// The file a live recording writes looks like a crashed one: the repair sees that it is open and leaves it,
// and the recording goes on to finish it.
TEST(Crash, RepairLeavesTheFileOfARunningRecordingAlone) {
    const std::string input = MakeShortClip("live-repair.mov");
    ASSERT_NE(input, "");
    const std::string out = NewFolder("live-repair");
    CToolProcess tool(
        "--input " + Quote(input) + " --loop --out " + Quote(out) + " --pre 1 --duration 60 --max-file 30 --json",
        out + ".err");
    ASSERT_TRUE(tool.Started());
    std::string line, begun;
    while (begun.empty() && tool.ReadLine(&line)) {
        CJson e;
        ASSERT_TRUE(ParseJson(line, &e)) << line;
        if (e["event"].m_string == "ProcessBegin") begun = e["path"].m_string;
    }
    ASSERT_NE(begun, "") << FileBytes(out + ".err");

    const CRun repair = RunTool("--repair " + Quote(out) + " --json");
    EXPECT_EQ(repair.m_exit, 0) << repair.m_err;
    const auto lines = JsonLines(repair.m_out);
    ASSERT_EQ(lines.size(), 2u) << repair.m_out;
    EXPECT_EQ(lines[0]["status"].m_string, "in use");
    EXPECT_EQ(lines[0]["path"].m_string, begun + ".tmp");
    EXPECT_EQ(lines[1]["in_use"].m_number, 1);
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{fs::path(begun).filename().string() + ".tmp"});

    ASSERT_EQ(Shell("kill -INT " + tool.Pid()).m_exit, 0);
    std::vector<CJson> rest;
    while (tool.ReadLine(&line)) {
        rest.emplace_back();
        ASSERT_TRUE(ParseJson(line, &rest.back())) << line;
    }
    EXPECT_EQ(tool.Wait() >> 8, 128 + SIGINT) << FileBytes(out + ".err");
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back()["event"].m_string, "summary");
    EXPECT_TRUE(rest.back()["problems"].m_array.empty());
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{fs::path(begun).filename().string()});
    EXPECT_EQ(DecodeErrors(begun), "");
}

INSTANTIATE_TEST_SUITE_P(Codecs, Crash, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CCrashCase>& i) { return std::string(i.param.name); });
