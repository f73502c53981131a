// Recordings read by readers other than ffmpeg's: GStreamer's avidemux, from the file and as a stream
// through a pipe (which walks the chunks instead of using the index), MediaInfo and mkvmerge, beside ffprobe.
// Every reader must find the audio lasting as long as the video, and the stream reader every frame the
// file reader finds. Inputs: each video codec with G.711 and with AAC, a long GOP, a camera that loses
// frames and changes its rate, and 1080p with key frames above 1 MB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "test_e2e.h"

using namespace vx::test;

namespace {

struct CDurations {
    double video = -1.0;  // seconds
    double audio = -1.0;
    long videoBuffers = 0;
    long audioBuffers = 0;
    std::string error;
};

// Each stream's end (last buffer's end time) and buffer count as GStreamer's avidemux delivers them.
CDurations GstDurations(const std::string& path, bool asStream, bool audio) {
    const std::string source = asStream ? "fdsrc fd=0" : "filesrc location=" + Quote(path);
    std::string pipeline = source + " ! avidemux name=d d.video_0 ! queue ! fakesink name=v sync=false";
    if (audio) pipeline += " d.audio_0 ! queue ! fakesink name=a sync=false";
    const CRun r =
        Shell(std::string(asStream ? "cat " + Quote(path) + " | " : "") + "GST_DEBUG=basesink:5 GST_DEBUG_NO_COLOR=1 " +
              Quote(VX_GST_LAUNCH) + " -q " + pipeline + " 2>&1 | grep 'chain_unlocked:<[av]> got times'");
    CDurations d;
    static const std::regex line(R"(<([av])> got times start: ([0-9:.]+|none), end: ([0-9:.]+|none))");
    auto seconds = [](const std::string& t) {
        int h = 0, m = 0;
        double s = 0;
        std::sscanf(t.c_str(), "%d:%d:%lf", &h, &m, &s);
        return h * 3600.0 + m * 60.0 + s;
    };
    std::istringstream in(r.m_out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        const bool v = m[1] == "v";
        const std::string end = m[3] != "none" ? m[3].str() : m[2].str();
        if (end == "none") continue;
        (v ? d.video : d.audio) = seconds(end);
        ++(v ? d.videoBuffers : d.audioBuffers);
    }
    if (d.videoBuffers == 0) d.error = "no video buffers: " + r.m_out.substr(0, 400) + r.m_err.substr(0, 400);
    return d;
}

CDurations MediaInfoDurations(const std::string& path) {
    CDurations d;
    const CRun v = Shell(Quote(VX_MEDIAINFO) + " --Inform='Video;%Duration%' " + Quote(path));
    const CRun a = Shell(Quote(VX_MEDIAINFO) + " --Inform='Audio;%Duration%' " + Quote(path));
    if (v.m_exit != 0 || v.m_out.empty()) d.error = "mediainfo: " + v.m_err;
    d.video = std::atof(v.m_out.c_str()) / 1000.0;
    d.audio = a.m_out.empty() || a.m_out == "\n" ? -1.0 : std::atof(a.m_out.c_str()) / 1000.0;
    return d;
}

// mkvmerge's own AVI reader: the file remuxed into Matroska (one frame a block), each track's end (its last
// frame's time and its frame duration, as mkvinfo lists them). The audio's rate and channels as mkvmerge
// identifies them go into *rateAndChannels ("48000 2"); ffmpeg must decode the remuxed audio cleanly.
// Matroska has no G.711: with it (aac false) only the video is remuxed.
CDurations MkvmergeDurations(const std::string& path, bool aac, std::string* rateAndChannels) {
    CDurations d;
    const std::string mkv = NewFolder("mkvmerge") + "/remuxed.mkv";
    const CRun merge = Shell(Quote(VX_MKVMERGE) + " -q --disable-lacing " + (aac ? "" : "--no-audio ") + "-o " +
                             Quote(mkv) + " " + Quote(path));
    if (merge.m_exit != 0) {  // 1: warnings only
        if (merge.m_exit != 1) d.error = "mkvmerge: " + merge.m_out + merge.m_err;
    }
    const CRun id = Shell(Quote(VX_MKVMERGE) + " -J " + Quote(path));
    static const std::regex rate(R"re("audio_channels": ([0-9]+),[^}]*"audio_sampling_frequency": ([0-9]+))re");
    std::smatch m;
    if (std::regex_search(id.m_out, m, rate)) *rateAndChannels = m[2].str() + " " + m[1].str();
    const CRun info = Shell(Quote(VX_MKVINFO) + " -s " + Quote(mkv));
    static const std::regex track(R"(Track ([0-9]+): (video|audio).*default duration: ([0-9.]+)ms)");
    static const std::regex frame(R"(frame, track ([0-9]+), timestamp ([0-9]+):([0-9]+):([0-9.]+))");
    std::map<std::string, double> step;
    std::map<std::string, bool> isVideo;
    std::istringstream in(info.m_out);
    for (std::string l; std::getline(in, l);) {
        if (std::regex_search(l, m, track)) {
            step[m[1]] = std::atof(m[3].str().c_str()) / 1000.0;
            isVideo[m[1]] = m[2] == "video";
        } else if (std::regex_search(l, m, frame)) {
            const bool v = isVideo[m[1]];
            const double t = std::atof(m[2].str().c_str()) * 3600 + std::atof(m[3].str().c_str()) * 60 +
                             std::atof(m[4].str().c_str()) + step[m[1]];
            double& end = v ? d.video : d.audio;
            end = std::max(end, t);
            ++(v ? d.videoBuffers : d.audioBuffers);
        }
    }
    if (d.videoBuffers == 0) d.error += "mkvinfo: no video frames: " + info.m_out.substr(0, 400);
    if (aac) {
        const CRun decode =
            Shell(Quote(VX_FFMPEG) + " -nostdin -v error -i " + Quote(mkv) + " -map 0:a -f null - 2>&1");
        if (decode.m_exit != 0 || !decode.m_out.empty()) d.error += "ffmpeg on mkvmerge's audio: " + decode.m_out;
    }
    return d;
}

// The end of each stream's last packet as ffprobe reads it (stream 0 is the video).
CDurations FfprobeDurations(const std::string& path) {
    CDurations d;
    const CRun r = Shell(Quote(VX_FFPROBE) +
                         " -v error -show_entries packet=stream_index,dts_time,duration_time "
                         "-of csv=p=0 " +
                         Quote(path));
    std::istringstream in(r.m_out);
    for (std::string l; std::getline(in, l);) {
        int stream = -1;
        double dts = 0, duration = 0;
        if (std::sscanf(l.c_str(), "%d,%lf,%lf", &stream, &dts, &duration) != 3) continue;
        double& end = stream == 0 ? d.video : d.audio;
        end = std::max(end, dts + duration);
        ++(stream == 0 ? d.videoBuffers : d.audioBuffers);
    }
    if (r.m_exit != 0 || d.videoBuffers == 0) d.error = "ffprobe: " + r.m_err;
    return d;
}

// Records the looped input into one file, which the tool's own read-back found complete; *path is set
// to it (left empty when that failed).
void RecordOneFile(const std::string& input, const std::string& tag, int pre, int duration, std::string* path) {
    const std::string out = NewFolder("readers-" + tag);
    const CRun run = RunTool("--input " + Quote(input) + " --loop --out " + Quote(out) + " --pre " +
                             std::to_string(pre) + " --duration " + std::to_string(duration) + " --max-file 60 --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back()["problems"].m_array.empty()) << run.m_out;
    const auto files = FilesIn(out);
    ASSERT_EQ(files.size(), 1u);
    *path = out + "/" + files[0];
}

struct CReaderCase {
    const char* name;
    const char* container;
    const char* input;   // ffmpeg input and filter options
    const char* encode;  // ffmpeg output options
    bool audio;
    int pre, duration;
};

const char* const kLive =
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i "
    "sine=sample_rate=48000:duration=6 -pix_fmt yuv420p -shortest";

const CReaderCase kCases[] = {
    {"H264_G711", "mov", kLive, "-g 25 -c:v libx264 -bf 0 -c:a pcm_mulaw -ar 8000", true, 1, 3},
    {"H264_AAC", "mp4", kLive, "-g 25 -c:v libx264 -c:a aac -ac 1", true, 1, 3},
    {"H265_G711", "mkv", kLive, "-g 25 -c:v libx265 -x265-params log-level=none -c:a pcm_mulaw -ar 8000", true, 1, 3},
    {"H265_AAC_stereo", "mkv", kLive, "-g 25 -c:v libx265 -x265-params log-level=none -c:a aac -ac 2", true, 1, 3},
    {"MP4V_G711", "avi", kLive, "-g 25 -c:v mpeg4 -bf 0 -c:a pcm_mulaw -ar 8000", true, 1, 3},
    {"MP4V_AAC_16k", "mp4", kLive, "-g 25 -c:v mpeg4 -c:a aac -ar 16000 -ac 1", true, 1, 3},
    {"H264_none", "mp4", kLive, "-g 25 -c:v libx264 -an", false, 1, 3},
    // A key frame every 2.6 s: the file starts up to 2.6 s before the pre-record time.
    {"H264_AAC_long_GOP", "mp4", kLive, "-g 65 -keyint_min 65 -sc_threshold 0 -c:v libx264 -bf 0 -c:a aac -ac 1", true,
     1, 3},
    // A camera that loses frames 30 to 44 and sends every other frame from 80 to 119: stamps keep their gaps.
    {"H264_G711_lost_and_half_rate", "mkv",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i sine=sample_rate=8000:duration=6 "
     "-pix_fmt yuv420p -shortest -vf select='not(between(n\\,30\\,44))*not(between(n\\,80\\,119)*mod(n\\,2))' "
     "-fps_mode vfr",
     "-g 25 -c:v libx264 -bf 0 -c:a pcm_mulaw", true, 4, 2},
};

void PrintTo(const CReaderCase& c, std::ostream* os) { *os << c.name; }

class Readers : public testing::TestWithParam<CReaderCase> {};

}  // namespace

TEST_P(Readers, AudioAndVideoLastTheSameInEveryReader) {
    if (std::string(VX_GST_LAUNCH).empty() || std::string(VX_MEDIAINFO).empty() || std::string(VX_MKVMERGE).empty() ||
        std::string(VX_MKVINFO).empty() || Shell(Quote(VX_GST_INSPECT) + " avidemux").m_exit != 0) {
        GTEST_SKIP() << "GStreamer's avidemux, MediaInfo or mkvtoolnix is not installed";
    }
    const CReaderCase& c = GetParam();
    const std::string input =
        MakeMedia(std::string("readers_") + c.name + "." + c.container, std::string(c.input) + " " + c.encode);
    ASSERT_NE(input, "");
    std::string path;
    RecordOneFile(input, c.name, c.pre, c.duration, &path);
    ASSERT_NE(path, "");

    const CDurations probe = FfprobeDurations(path);
    const CDurations info = MediaInfoDurations(path);
    const CDurations file = GstDurations(path, false, c.audio);
    const CDurations stream = GstDurations(path, true, c.audio);
    const bool aac = std::string(c.encode).find("-c:a aac") != std::string::npos;
    std::string mkvAudio;
    const CDurations mkv = MkvmergeDurations(path, aac, &mkvAudio);
    const struct {
        const char* reader;
        const CDurations& d;
    } readers[] = {{"ffprobe", probe},
                   {"MediaInfo", info},
                   {"GStreamer file", file},
                   {"GStreamer stream", stream},
                   {"mkvmerge", mkv}};
    for (const auto& r : readers) {
        SCOPED_TRACE(r.reader);
        EXPECT_EQ(r.d.error, "");
        EXPECT_GE(r.d.video, c.duration - 0.5);  // the recording and its pre-record
        if (c.audio && (aac || &r.d != &mkv)) {
            EXPECT_NEAR(r.d.audio, r.d.video, 0.3) << "video " << r.d.video;
        }
        EXPECT_NEAR(r.d.video, probe.video, 0.1);
    }
    // Walking the chunks finds what the index lists.
    EXPECT_EQ(stream.videoBuffers, file.videoBuffers);
    EXPECT_EQ(stream.audioBuffers, file.audioBuffers);
    // mkvmerge takes the audio's rate and channels from the file's format block as ffmpeg does.
    if (c.audio) {
        const CRun a = Shell(Quote(VX_FFPROBE) +
                             " -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of "
                             "default=nw=1:nk=1 " +
                             Quote(path));
        std::istringstream values(a.m_out);
        std::string sampleRate, channels;
        values >> sampleRate >> channels;
        EXPECT_EQ(mkvAudio, sampleRate + " " + channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Readers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CReaderCase>& i) { return std::string(i.param.name); });

// Key frames above 1 MB (lossless 1080p) are recorded whole: the tool reads every frame back and compares
// it with what it pushed, and the file's largest video chunk is above the record thread's first buffer.
TEST(Readers, KeyFramesAboveOneMegabyteAreRecordedWhole) {
    const std::string input =
        MakeMedia("readers_1080p.mkv",
                  "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=2 -vf noise=alls=40:allf=t "
                  "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 0 -g 10");
    ASSERT_NE(input, "");
    std::string path;
    RecordOneFile(input, "1080p", 1, 2, &path);
    ASSERT_NE(path, "");
    const CRun sizes =
        Shell(Quote(VX_FFPROBE) + " -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + Quote(path));
    long largest = 0;
    std::istringstream in(sizes.m_out);
    for (std::string l; std::getline(in, l);) largest = std::max(largest, std::atol(l.c_str()));
    EXPECT_GT(largest, 1024000);
    EXPECT_EQ(DecodeErrors(path), "");
    // The header tells readers that size their buffers by it how large the largest chunk is.
    const std::string bytes = FileBytes(path);
    ASSERT_GT(bytes.size(), 148u);
    const auto le32 = [&bytes](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return static_cast<long>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24);
    };
    EXPECT_EQ(le32(144), largest);  // video strh dwSuggestedBufferSize
    EXPECT_EQ(le32(60), largest);   // avih dwSuggestedBufferSize
}

namespace {

// The first decoded picture of a file (or every picture of an input, one line each) as framemd5 hashes.
std::vector<std::string> PictureHashes(const std::string& path, bool firstOnly) {
    const CRun r = Shell(Quote(VX_FFMPEG) + " -nostdin -v error -i " + Quote(path) + " -map 0:v " +
                         (firstOnly ? "-frames:v 1 " : "") + "-f framemd5 -");
    std::vector<std::string> out;
    std::istringstream in(r.m_out);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        out.push_back(l.substr(l.rfind(',') + 1));
    }
    return out;
}

// The data of a file's first chunk with this id, walking the chunks with their pad bytes.
std::string FirstChunk(const std::string& bytes, const char* id) {
    std::size_t at = bytes.find("movi");
    if (at == std::string::npos) return "";
    for (at += 4; at + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
        const std::size_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::size_t>(p[3]) << 24;
        if (bytes.compare(at, 4, id) == 0) return bytes.substr(at + 8, n);
        at += 8 + n + (n & 1);
    }
    return "";
}

// The first decoded picture and audio frame of a file as ffmpeg presents them, in milliseconds.
struct CFirstTimes {
    double video = -1.0;
    double audio = -1.0;
};

CFirstTimes FfmpegFirstTimes(const std::string& path) {
    const CRun r = Shell(Quote(VX_FFPROBE) +
                         " -v error -read_intervals %+1 -show_entries frame=media_type,best_effort_timestamp_time "
                         "-of csv=p=0 " +
                         Quote(path));
    CFirstTimes t;
    std::istringstream in(r.m_out);
    for (std::string l; std::getline(in, l);) {
        const std::size_t comma = l.find(',');
        if (comma == std::string::npos) continue;
        double& slot = l.compare(0, comma, "video") == 0 ? t.video : t.audio;
        if (slot < 0.0) slot = std::atof(l.c_str() + comma + 1) * 1000.0;
    }
    return t;
}

struct CStartCase {
    const char* name;
    const char* encode;  // video encoder options; a key frame every 2.6 s
    bool bFrames;
};

void PrintTo(const CStartCase& c, std::ostream* os) { *os << c.name; }

class ReadersStart : public testing::TestWithParam<CStartCase> {};

const CStartCase kStartCases[] = {
    {"H264", "-g 65 -keyint_min 65 -sc_threshold 0 -bf 0 -c:v libx264", false},
    {"H264_bframes", "-g 65 -keyint_min 65 -sc_threshold 0 -bf 2 -c:v libx264", true},
    {"H265_bframes", "-c:v libx265 -x265-params log-level=none:keyint=65:min-keyint=65:scenecut=0:bframes=4", true},
};

}  // namespace

// Every file of a recording split every 2 s from an input with a key frame every 2.6 s starts its video at
// a key frame up to 2.6 s before the pre-record time; its audio must start there too: the first audio
// chunk's bytes are found in the input's audio at the first picture's time, less than one 40 ms frame before.
// With B-frames the picture a file starts with is shown after the reorder delay (in ffmpeg, and so in the
// players built on it, and MPlayer): there the sound must start with it, within one audio frame.
TEST_P(ReadersStart, EachFileStartsItsAudioWithItsVideo) {
    const CStartCase& c = GetParam();
    const std::string tag = std::string("readers_gop_") + c.name;
    const std::string input = MakeMedia(tag + ".mov",
                                        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=11.04 -f lavfi -i "
                                        "anoisesrc=r=8000:a=0.5:seed=3:duration=11.04 -pix_fmt yuv420p " +
                                            std::string(c.encode) + " -c:a pcm_mulaw -shortest");
    ASSERT_NE(input, "");
    const std::string raw = MakeMedia(tag + ".ulaw", "-i " + Quote(input) + " -map 0:a -c copy -f mulaw");
    ASSERT_NE(raw, "");
    const std::string audio = FileBytes(raw);
    const std::vector<std::string> pictures = PictureHashes(input, false);
    ASSERT_GE(pictures.size(), 250u);
    const std::string out = NewFolder(tag);
    const CRun run = RunTool("--input " + Quote(input) + " --loop --out " + Quote(out) +
                             " --pre 1 --duration 8 --max-file 2 --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto files = FilesIn(out);
    ASSERT_GE(files.size(), 3u);
    int laterKeyFrames = 0;
    int judged = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::string path = out + "/" + f;
        const std::vector<std::string> first = PictureHashes(path, true);
        ASSERT_EQ(first.size(), 1u);
        const auto picture = std::find(pictures.begin(), pictures.end(), first[0]);
        ASSERT_NE(picture, pictures.end());
        const double videoMs = 40.0 * static_cast<double>(picture - pictures.begin());
        laterKeyFrames += videoMs > 0.0 ? 1 : 0;
        const std::string chunk = FirstChunk(FileBytes(path), "01wb");
        ASSERT_GE(chunk.size(), 160u);
        const std::size_t at = audio.find(chunk);
        ASSERT_NE(at, std::string::npos);
        const double audioMs = static_cast<double>(at) / 8.0;
        if (!c.bFrames) {
            EXPECT_LE(audioMs, videoMs);
            EXPECT_GT(audioMs, videoMs - 40.0);
        }
        // What ffmpeg shows: the first picture after the first sound by as much as the input has between them.
        // (A file that starts with the input's very first picture has no sound before it to start with.)
        if (c.bFrames && videoMs == 0.0) continue;
        ++judged;
        const CFirstTimes shown = FfmpegFirstTimes(path);
        ASSERT_GE(shown.video, 0.0);
        ASSERT_GE(shown.audio, 0.0);
        EXPECT_NEAR(shown.video - shown.audio, videoMs - audioMs, 40.0)
            << "input: picture " << videoMs << " ms, sound " << audioMs << " ms";
    }
    EXPECT_GE(laterKeyFrames, 1);  // at least one file starts at a key frame other than the input's first
    EXPECT_GE(judged, 1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadersStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<CStartCase>& i) { return std::string(i.param.name); });
