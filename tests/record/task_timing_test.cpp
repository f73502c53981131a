// Where a recorded file puts each frame in time, checked by mapping every chunk back to the pushed frame:
// a camera-like stream with a long GOP, lost frames, a stretch at half the rate and a key frame far above
// the record thread's first buffer size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "record/AviHeader.h"
#include "test_riff.h"
#include "test_task_util.h"

using namespace vx::test::task;

namespace {

// Frame bytes that name the frame: kind and number up front, then a pattern.
std::vector<std::uint8_t> Numbered(char kind, std::size_t n, std::size_t length) {
    std::vector<std::uint8_t> b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + n * 7) & 0xFF);
    b[0] = static_cast<std::uint8_t>(kind);
    std::memcpy(b.data() + 1, &n, sizeof n);
    return b;
}

constexpr double kGopMs = 2600.0;           // a key frame every 65 frames at 25 fps
constexpr std::size_t kBigFrame = 2300000;  // the key frame at 5200 ms
constexpr double kAudioOffsetMs = 15.0;     // audio frames at 15 + 40 k ms

bool Kept(double ts) {
    if (ts >= 3200.0 && ts <= 3520.0) return false;                              // nine frames lost
    if (ts > 4000.0 && ts < 4800.0 && std::fmod(ts, 80.0) != 0.0) return false;  // half the rate
    return true;
}

Media CameraMedia() {
    Media m;
    m.videoCodec = "H264";
    m.audioCodec = "PCMU";
    for (std::size_t n = 0; n < 250; ++n) {
        const double ts = 40.0 * static_cast<double>(n);
        if (!Kept(ts)) continue;
        Frame f;
        f.key = std::fmod(ts, kGopMs) == 0.0 ? 1 : 0;
        f.ts = ts;
        f.data = Numbered('v', n, ts == 2 * kGopMs ? kBigFrame : 300 + n % 7);
        m.video.push_back(std::move(f));
    }
    for (std::size_t n = 0; n < 250; ++n) {
        Frame f;
        f.key = 1;
        f.ts = kAudioOffsetMs + 40.0 * static_cast<double>(n);
        f.data = Numbered('a', n, 320);
        m.audio.push_back(std::move(f));
    }
    return m;
}

// Records media into one file (pre seconds back, for duration seconds) after pushing it up to pushedMs at
// once and on at its own pace; the file's path, "" when the recording did not end with exactly one file.
std::string RecordOneFile(const CTempFolder& dir, const Media& media, int pre, int duration, double pushedMs) {
    CFakeHost host;
    auto link = std::make_shared<CRecordHostLink>(&host);
    Stream stream(media);
    CFeeder feeder(media, stream.entry.pVideoRingBuffer, stream.entry.pAudioRingBuffer);
    const RECORD_TASK_PARAM p = stream.Param(pre, duration, 30);
    auto task = std::make_shared<CRecordTask>(&p, link, -1);
    task->SetStorageBase(dir.Path().c_str());
    feeder.PushUntil(pushedMs);
    if (task->Start(task) != 1) return "";
    feeder.StartRealTime();
    const bool done = WaitFor([&] { return task->IsDone(); }, 20000);
    feeder.Stop();
    link->Detach();
    std::vector<std::string> files;
    for (const std::string& n : dir.Files()) {
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".avi") == 0) files.push_back(n);
    }
    return done && files.size() == 1 ? dir.Join(files[0]) : "";
}

}  // namespace

TEST(TaskTiming, FramesLieAtTheirStampsAndAudioStartsWithTheVideo) {
    CTempFolder dir("timing");
    const Media media = CameraMedia();
    // The newest key frame more than pre + 1 = 2 s before 6000 ms is the one at 2600 ms: 2.6 s of GOP.
    const std::string path = RecordOneFile(dir, media, 1, 3, 6000.0);
    ASSERT_NE(path, "");
    const FileReport rep = InspectFile(path, media);
    const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(path);
    ASSERT_TRUE(f.Ok()) << f.ErrorText();
    EXPECT_EQ(f.CheckIndex(), "");
    ASSERT_GE(rep.order.size(), 2u);
    ASSERT_GE(rep.videoIndex.size(), 100u);  // 2.6 s to beyond 6 s

    // Video starts at the key frame of 2600 ms, audio with the frame at or just before it (2575 ms).
    ASSERT_GE(rep.videoIndex.front(), 0);
    const double v0 = media.video[static_cast<std::size_t>(rep.videoIndex.front())].ts;
    EXPECT_EQ(v0, kGopMs);
    EXPECT_EQ(rep.order[1], 'a');
    ASSERT_FALSE(rep.audioIndex.empty());
    ASSERT_GE(rep.audioIndex.front(), 0);
    EXPECT_EQ(media.audio[static_cast<std::size_t>(rep.audioIndex.front())].ts, kGopMs - 40.0 + kAudioOffsetMs);
    for (std::size_t i = 1; i < rep.audioIndex.size(); ++i) {
        EXPECT_EQ(rep.audioIndex[i], rep.audioIndex[i - 1] + 1) << "audio chunk " << i;
    }

    // Video chunk i plays at i * 40 ms: each frame within half a frame of its stamp, every frame between
    // the first and the last there once and whole (the 2.3 MB one included), the slots of the lost ones
    // empty non-key chunks.
    const std::vector<const vx::test::riff::Chunk*> chunks = f.MoviChunks();
    const std::vector<vx::test::riff::Idx1Entry> index = f.Index();
    std::size_t v = 0, empty = 0;
    long last = -1;
    bool bigSeen = false;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        if (chunks[c]->id != "00dc") continue;
        const long k = rep.videoIndex[v];
        if (chunks[c]->size == 0) {
            EXPECT_EQ(index[c].flags, 0u) << "empty chunk " << v;
            ++empty;
        } else {
            ASSERT_GE(k, 0) << "video chunk " << v << " is no pushed frame (cut?)";
            EXPECT_EQ(k, last + 1 == 0 ? k : last + 1) << "video chunk " << v;
            const double ts = media.video[static_cast<std::size_t>(k)].ts;
            EXPECT_LE(std::fabs(static_cast<double>(v) * 40.0 - (ts - v0)), 20.0) << "frame at " << ts;
            bigSeen = bigSeen || media.video[static_cast<std::size_t>(k)].data.size() == kBigFrame;
            last = k;
        }
        ++v;
    }
    EXPECT_TRUE(bigSeen);
    EXPECT_GE(empty, 9u + 9u);                       // the lost nine and the half-rate stretch
    EXPECT_EQ(f.U32(vx::avi::kAvihTotalFrames), v);  // the header counts every chunk, the empty ones too
    EXPECT_EQ(f.U32(vx::avi::kVideoStrhLength), v);
    EXPECT_EQ(f.U32(vx::avi::kVideoStrhRate), 25u);
}

namespace {

// A camera at 25 fps whose clock runs off by a factor: its stamps are k * 40 ms apart, audio on the same clock.
Media DriftingMedia(double k) {
    Media m;
    m.videoCodec = "H264";
    m.audioCodec = "PCMU";
    for (std::size_t n = 0; n < 200; ++n) {
        Frame f;
        f.key = n % 25 == 0 ? 1 : 0;
        f.ts = 40.0 * k * static_cast<double>(n);
        f.data = Numbered('v', n, 300 + n % 7);
        m.video.push_back(std::move(f));
        Frame a;
        a.key = 1;
        a.ts = kAudioOffsetMs + 40.0 * k * static_cast<double>(n);
        a.data = Numbered('a', n, 320);
        m.audio.push_back(std::move(a));
    }
    return m;
}

}  // namespace

// A clock 2 % slow (stamps 40.8 ms apart) or 2 % fast (39.2 ms) on a configured 25 fps: every frame plays
// within half a frame of its stamp at the rate the file declares, none left out and none twice.
TEST(TaskTiming, FramesStayWithinHalfAFrameOfADriftingClock) {
    const struct {
        const char* name;
        double k;
    } cases[] = {{"2 % slow clock", 1.02}, {"2 % fast clock", 0.98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempFolder dir("drift");
        const Media media = DriftingMedia(c.k);
        const std::string path = RecordOneFile(dir, media, 0, 5, 1100.0);
        ASSERT_NE(path, "");
        const FileReport rep = InspectFile(path, media);
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(path);
        ASSERT_TRUE(f.Ok()) << f.ErrorText();
        ASSERT_GE(rep.videoIndex.size(), 100u);
        ASSERT_GE(rep.videoIndex.front(), 0);
        const double scale = f.U32(vx::avi::kVideoStrhScale);
        const double rate = f.U32(vx::avi::kVideoStrhRate);
        ASSERT_GT(rate, 0.0);
        const double frameMs = 1000.0 * scale / rate;
        EXPECT_NEAR(f.U32(vx::avi::kAvihMicroSecPerFrame) / 1000.0, frameMs, 0.001);
        const double v0 = media.video[static_cast<std::size_t>(rep.videoIndex.front())].ts;
        const std::vector<const vx::test::riff::Chunk*> chunks = f.MoviChunks();
        std::size_t v = 0;
        long last = -1;
        double worst = 0.0;
        for (const auto* chunk : chunks) {
            if (chunk->id != "00dc") continue;
            const long n = rep.videoIndex[v];
            if (chunk->size != 0) {
                ASSERT_GE(n, 0) << "video chunk " << v;
                EXPECT_EQ(n, last < 0 ? n : last + 1) << "video chunk " << v;
                const double off =
                    static_cast<double>(v) * frameMs - (media.video[static_cast<std::size_t>(n)].ts - v0);
                worst = std::max(worst, std::fabs(off));
                last = n;
            }
            ++v;
        }
        EXPECT_LE(worst, frameMs / 2) << "dwScale " << scale << " dwRate " << rate;
    }
}
