// Short recordings of inputs made with ffmpeg for every pair of supported codecs, read back by ffprobe
// and decoded with ffmpeg.
#include <gtest/gtest.h>

#include <regex>

#include "test_e2e.h"

using namespace vx::test;

namespace {

struct CCodecPair {
    const char* name;
    const char* container;
    const char* encode;   // ffmpeg output options
    const char* streams;  // what ffprobe must find in each file
    bool audio;
};

const CCodecPair kPairs[] = {
    {"H264_none", "mp4", "-c:v libx264 -bf 0 -an", "video:h264", false},
    {"H264_G711", "mov", "-c:v libx264 -c:a pcm_mulaw", "video:h264 audio:pcm_mulaw", true},
    {"H264_AAC", "mp4", "-c:v libx264 -c:a aac", "video:h264 audio:aac", true},
    {"H265_none", "mkv", "-c:v libx265 -x265-params log-level=none -an", "video:hevc", false},
    {"H265_G711", "mkv", "-c:v libx265 -x265-params log-level=none -c:a pcm_mulaw", "video:hevc audio:pcm_mulaw", true},
    {"H265_AAC", "ts", "-c:v libx265 -x265-params log-level=none -c:a aac", "video:hevc audio:aac", true},
    {"MP4V_none", "avi", "-c:v mpeg4 -an", "video:mpeg4", false},
    {"MP4V_G711", "avi", "-c:v mpeg4 -c:a pcm_mulaw", "video:mpeg4 audio:pcm_mulaw", true},
    {"MP4V_AAC", "mp4", "-c:v mpeg4 -c:a aac", "video:mpeg4 audio:aac", true},
};

void PrintTo(const CCodecPair& p, std::ostream* os) { *os << p.name; }

class Recording : public testing::TestWithParam<CCodecPair> {};

}  // namespace

TEST_P(Recording, FilesAreCompleteAndDecodeWithoutErrors) {
    const CCodecPair& p = GetParam();
    const std::string input = MakeMedia(
        std::string(p.name) + "." + p.container,
        std::string("-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -f lavfi -i sine=sample_rate=8000:duration=2 "
                    "-pix_fmt yuv420p -g 10 -shortest ") +
            p.encode);
    ASSERT_NE(input, "");
    const std::string out = NewFolder(std::string("rec-") + p.name);
    const CRun run = RunTool("--input " + Quote(input) + " --loop --out " + Quote(out) +
                             " --pre 1 --duration 2 --max-file 1 --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;

    // Events as they came: two files, each begun and ended, with the recording's FileID.
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> begun, ended;
    double fileId = -1;
    for (const CJson& e : lines) {
        const std::string kind = e["event"].m_string;
        if (kind != "ProcessBegin" && kind != "ProcessEnd") continue;
        if (fileId < 0) fileId = e["file_id"].m_number;
        EXPECT_EQ(e["file_id"].m_number, fileId);
        EXPECT_EQ(e["stream"].m_number, 1);
        if (kind == "ProcessBegin") begun.push_back(e["path"].m_string);
        if (kind == "ProcessEnd" && !e["repeat"].m_bool) ended.push_back(e["path"].m_string);
    }
    EXPECT_EQ(begun.size(), 2u);
    EXPECT_EQ(ended, begun);

    const CJson& summary = lines.back();
    ASSERT_EQ(summary["event"].m_string, "summary");
    EXPECT_TRUE(summary["problems"].m_array.empty());
    EXPECT_EQ(summary["exit_code"].m_number, 0);
    ASSERT_EQ(summary["files"].m_array.size(), 2u);
    for (const CJson& f : summary["files"].m_array) {
        EXPECT_TRUE(f["readable"].m_bool);
        EXPECT_GE(f["video_frames"].m_number, 25);  // a second and the pre-record
        EXPECT_GE(f["key_frames"].m_number, 1);
        EXPECT_EQ(f["audio_frames"].m_number > 0, p.audio);
    }

    // Only final names are left, each readable and clean.
    const std::regex name(p.audio ? "[0-9]{6}-av-2\\.avi" : "[0-9]{6}-vv-2\\.avi");
    const auto files = FilesIn(out);
    EXPECT_EQ(files.size(), 2u);
    for (const std::string& f : files) {
        EXPECT_TRUE(std::regex_match(f, name)) << f;
        EXPECT_EQ(StreamsOf(out + "/" + f), p.streams) << f;
        EXPECT_EQ(DecodeErrors(out + "/" + f), "") << f;
    }
}

INSTANTIATE_TEST_SUITE_P(CodecPairs, Recording, testing::ValuesIn(kPairs),
                         [](const testing::TestParamInfo<CCodecPair>& i) { return std::string(i.param.name); });

// A folder name that is not UTF-8 is the user's bytes: the tool records into exactly that folder (it was
// refused after the tool had made it), never into a look-alike with U+FFFD that happens to exist.
TEST(RecordingFolder, NameBytesAreUsedAsGiven) {
    const std::string input = MakeShortClip("bytes.mov");
    ASSERT_NE(input, "");
    const std::string parent = NewFolder("bytes");
    const std::string out = parent + "/caf\xE9";
    const std::string lookAlike = parent + "/caf\xEF\xBF\xBD";
    ASSERT_EQ(Shell("mkdir " + Quote(lookAlike)).m_exit, 0);
    const CRun run =
        RunTool("--input " + Quote(input) + " --loop --out " + Quote(out) + " --pre 0 --duration 1 --max-file 1");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    EXPECT_EQ(Shell("ls " + Quote(out) + " | grep -c '\\.avi$'").m_out, "1\n");
    EXPECT_EQ(Shell("ls -A " + Quote(lookAlike)).m_out, "");
}
