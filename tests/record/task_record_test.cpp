// Whole recordings on the wall clock: a record thread reading real ring buffers fed in real time, files
// checked chunk by chunk against the pushed frames and, natively, by ffprobe and a full ffmpeg decode.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Lock.h"
#include "record/AviHeader.h"

#include "test_riff.h"
#include "test_task_util.h"

using namespace vx::test::task;

namespace {

constexpr double kPrefillMs = 4480.0;  // pushed before the start; key frames every 1000 ms

struct Recording {
    CTempFolder dir;
    CFakeHost host;
    std::shared_ptr<CRecordHostLink> link = std::make_shared<CRecordHostLink>(&host);
    Media media;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<CFeeder> feeder;
    std::shared_ptr<CRecordTask> task;

    Recording(const std::string& tag, const std::string& video, const std::string& audio, int seconds) : dir(tag) {
        media = MakeMedia(video, audio, seconds, dir.Path());
        stream = std::make_unique<Stream>(media);
        feeder = std::make_unique<CFeeder>(media, stream->entry.pVideoRingBuffer, stream->entry.pAudioRingBuffer);
    }
    void Make(int pre, int duration, int maxFile) {
        const RECORD_TASK_PARAM p = stream->Param(pre, duration, maxFile);
        task = std::make_shared<CRecordTask>(&p, link, -1);
        task->SetStorageBase(dir.Path().c_str());
        task->SetVolData(media.vol.empty() ? nullptr : media.vol.data(), static_cast<int>(media.vol.size()));
    }
    bool Done(std::uint32_t maxMs) const {
        return WaitFor([&] { return task->IsDone(); }, maxMs);
    }
    std::vector<std::string> AviFiles() const {
        std::vector<std::string> out;
        for (const std::string& n : dir.Files()) {
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".avi") == 0) out.push_back(n);
        }
        return out;
    }
    ~Recording() {
        feeder->Stop();
        if (task) task->Stop();
        link->Detach();
    }
};

struct CodecCase {
    const char* video;
    const char* audio;
    int duration, maxFile;
    std::size_t files;
    const char* ffVideo;
    const char* ffAudio;
};

class TaskRecord : public ::testing::TestWithParam<CodecCase> {};

}  // namespace

// Files split on time, each beginning at a key frame placed by the pre-record time, merged by time stamp,
// announced in order with the recording's FileID, and readable by ffmpeg.
TEST_P(TaskRecord, RecordsSplitFilesThatMatchThePushedFrames) {
    const CodecCase c = GetParam();
    Recording r(std::string("rec-") + c.video, c.video, c.audio, 12);
    CTraceCapture log;
    r.Make(1, c.duration, c.maxFile);
    r.feeder->PushUntil(kPrefillMs);
    ASSERT_EQ(r.task->Start(r.task), 1);
    const std::int32_t fileId = r.task->FileId();
    EXPECT_EQ(fileId, static_cast<std::int32_t>(r.task->ThreadId() & 0x6FFFFFFFu));
    r.feeder->StartRealTime();
    ASSERT_TRUE(r.Done(20000));
    r.feeder->Stop();
    EXPECT_EQ(r.task->Stop(), 0);  // already ended by itself
    // Only the last file takes all the rest; every file ran its whole time.
    const int rest = c.duration - c.maxFile * static_cast<int>(c.files - 1);
    EXPECT_EQ(log.Count(r.task.get(), "All the reset duration= " + std::to_string(rest) +
                                          " < m_max_file_seconds * 11/10 = " + std::to_string(c.maxFile * 11 / 10) +
                                          ", use one file"),
              1);
    EXPECT_EQ(log.Count(r.task.get(), "avi record duration reached."), static_cast<int>(c.files));
    EXPECT_EQ(r.task->SecondsLeft(), 0);

    const std::vector<std::string> files = r.AviFiles();
    ASSERT_EQ(files.size(), c.files);
    for (const std::string& name : r.dir.Files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    const std::vector<Notice> n = r.host.Notices();
    ASSERT_EQ(n.size(), 2 * c.files);
    for (std::size_t i = 0; i < n.size(); ++i) {
        EXPECT_EQ(n[i].type, i % 2 == 0 ? 1 : 0) << i;
        EXPECT_EQ(n[i].fileId, fileId);
        EXPECT_EQ(n[i].path, r.dir.Join(files[i / 2])) << i;  // names sort by begin time
    }
    const bool withAudio = *c.audio != '\0';
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = r.dir.Join(files[i]);
        SCOPED_TRACE(path);
        EXPECT_NE(files[i].find(withAudio ? "-av-2" : "-vv-2"), std::string::npos);
        const FileReport rep = InspectFile(path, r.media);
        EXPECT_EQ(CheckRecording(rep, r.media), "");
        ASSERT_FALSE(rep.videoIndex.empty());
        EXPECT_EQ(rep.audioIndex.empty(), !withAudio);
        // Every file starts about pre + 1 seconds before the newest frame at its start: the first one at the
        // key frame of 2000 ms, which lies more than 2 s before the prefilled 4480 ms.
        if (i == 0) {
            EXPECT_EQ(r.media.video[static_cast<std::size_t>(rep.videoIndex.front())].ts, 2000.0);
        }
        if (!r.media.encoded) continue;
        const ProbeResult p = Probe(path);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.videoCodec, c.ffVideo);
        EXPECT_EQ(p.videoFrames, static_cast<long>(rep.videoIndex.size()));
        if (withAudio) {
            EXPECT_EQ(p.audioCodec, c.ffAudio);
            EXPECT_EQ(p.audioFrames, static_cast<long>(rep.audioIndex.size()));
        } else {
            EXPECT_EQ(p.audioCodec, "");
        }
        EXPECT_EQ(p.decodeErrors, "");
    }
}

// 3 s in files of at most 2 s give a 2 s and a 1 s file; 1 s in files of 1 s give one file.
INSTANTIATE_TEST_SUITE_P(Codecs, TaskRecord,
                         ::testing::Values(CodecCase{"H264", "PCMU", 3, 2, 2, "h264", "pcm_mulaw"},
                                           CodecCase{"H265", "MPEG4-GENERIC", 1, 1, 1, "hevc", "aac"},
                                           CodecCase{"MP4V", "", 1, 1, 1, "mpeg4", ""}),
                         [](const ::testing::TestParamInfo<CodecCase>& i) {
                             return std::string(i.param.video) + (*i.param.audio ? "Audio" : "Only");
                         });

namespace {

enum class Phase { VideoReader, AudioReader, FreeSpace, InFile };

struct StopCase {
    Phase phase;
    const char* name;
};

class TaskStop : public ::testing::TestWithParam<StopCase> {};

}  // namespace

// A stop request is seen in every waiting state; the thread ends by itself, releases its readers, and only
// a file it had begun is left, closed and renamed, with no end notification from the writer.
TEST_P(TaskStop, StopRequestEndsTheThreadInEachPhase) {
    const Phase phase = GetParam().phase;
    Recording r(std::string("stop-") + GetParam().name, "H264", "PCMU", 6);
    CTraceCapture log;
    r.Make(1, 30, 30);
    CRingBuffer& video = *r.stream->entry.pVideoRingBuffer;
    CRingBuffer& audio = *r.stream->entry.pAudioRingBuffer;
    const int others = phase == Phase::VideoReader || phase == Phase::AudioReader ? 6 : 5;
    CRingBuffer& crowded = phase == Phase::VideoReader ? video : audio;
    for (int i = 0; i < others; ++i)
        ASSERT_GT(crowded.RegisterReader(0x7000000u + static_cast<std::uint32_t>(i), 1), 0);
    if (phase == Phase::FreeSpace) r.host.freeSpace.store(-1);
    r.feeder->PushUntil(kPrefillMs);
    ASSERT_EQ(r.task->Start(r.task), 1);
    const std::uint32_t id = r.task->ThreadId();
    const CRecordTask* obj = r.task.get();
    switch (phase) {
        case Phase::VideoReader:
            ASSERT_TRUE(WaitFor([&] { return log.Count(obj, "register video reader failed") > 0; }, 5000));
            break;
        case Phase::AudioReader:
            ASSERT_TRUE(WaitFor([&] { return log.Count(obj, "register audio reader failed[") > 0; }, 5000));
            break;
        case Phase::FreeSpace: ASSERT_TRUE(WaitFor([&] { return r.host.freeSpaceCalls.load() >= 2; }, 5000)); break;
        case Phase::InFile:
            r.feeder->StartRealTime();
            ASSERT_TRUE(r.host.WaitNotices(1, 5000));
            // The begin notice comes before the header is written: a stop now would leave a file without
            // frames. Stopped once the first frame is in, the file must hold all it took.
            ASSERT_TRUE(WaitFor([&] { return r.task->Writer().State().videoframes > 0; }, 5000));
            break;
    }
    EXPECT_EQ(r.task->Stop(), 1);
    EXPECT_TRUE(r.task->IsDone());
    EXPECT_FALSE(r.task->HasThreadHandle());
    EXPECT_EQ(r.task->Running(), false);
    // The readers are gone: the task's id is unknown to both ring buffers.
    EXPECT_EQ(video.UnregisterReader(id), 0);
    EXPECT_EQ(audio.UnregisterReader(id), 0);
    // A file stopped within its first second consumes nothing.
    EXPECT_EQ(r.task->SecondsLeft(), 30);

    const std::vector<Notice> n = r.host.Notices();
    if (phase != Phase::InFile) {
        EXPECT_TRUE(n.empty());
        EXPECT_TRUE(r.AviFiles().empty());
        EXPECT_EQ(r.task->GetFileName(), "");
        const char* want = phase == Phase::VideoReader   ? "record task terminated while waiting video frame."
                           : phase == Phase::AudioReader ? "record task terminated while waiting audio frame."
                                                         : "CRecordTask::RecordThreadAction record task exited.";
        EXPECT_EQ(log.Count(obj, want), 1);
        return;
    }
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].type, 1);
    ASSERT_EQ(r.AviFiles().size(), 1u);
    EXPECT_EQ(n[0].path, r.task->GetFilePath());
    const FileReport rep = InspectFile(r.task->GetFilePath(), r.media);
    EXPECT_EQ(CheckRecording(rep, r.media), "");
}

INSTANTIATE_TEST_SUITE_P(Phases, TaskStop,
                         ::testing::Values(StopCase{Phase::VideoReader, "VideoReader"},
                                           StopCase{Phase::AudioReader, "AudioReader"},
                                           StopCase{Phase::FreeSpace, "FreeSpace"}, StopCase{Phase::InFile, "InFile"}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// An empty audio ring buffer is no obstacle: the reader registers at once and the file carries audio.
TEST(TaskRecordAudio, EmptyAudioBufferRegistersAtOnce) {
    Recording r("emptyaudio", "H264", "PCMU", 6);
    CTraceCapture log;
    r.Make(0, 1, 1);
    r.feeder = std::make_unique<CFeeder>(r.media, r.stream->entry.pVideoRingBuffer, nullptr);  // no audio at all
    r.feeder->PushUntil(kPrefillMs);
    ASSERT_EQ(r.task->Start(r.task), 1);
    r.feeder->StartRealTime();
    ASSERT_TRUE(r.Done(10000));
    EXPECT_EQ(log.Count(r.task.get(), "register audio reader failed["), 0);
    ASSERT_EQ(r.AviFiles().size(), 1u);
    EXPECT_NE(r.AviFiles()[0].find("-av-"), std::string::npos);
}

TEST(TaskRecordAudio, StartTwiceAndStopWithoutThread) {
    Recording r("twice", "H264", "", 2);
    r.Make(0, 1, 1);
    EXPECT_EQ(r.task->Stop(), 0);  // never started
    ASSERT_EQ(r.task->Start(r.task), 1);
    EXPECT_EQ(r.task->Start(r.task), 0);  // already running
    EXPECT_EQ(r.task->Stop(), 1);
    EXPECT_EQ(r.task->Stop(), 0);
    auto other = std::make_shared<CRecordTask>(nullptr, r.link, -1);
    EXPECT_EQ(r.task->Start(other), 0);  // the thread's reference must be the task itself
}

// A file that reaches its length limit ends and the next one begins as at a time split: from a key frame
// about pre + 1 seconds back, so the two overlap, and each stays within the limit.
TEST(TaskRecordLimit, FileLengthLimitBeginsTheNextFile) {
    Recording r("limit", "H264", "", 12);
    std::size_t perSecond = 0;
    for (std::size_t i = 0; i < 25 && i < r.media.video.size(); ++i) perSecond += r.media.video[i].data.size() + 24;
    const std::uint32_t limit = static_cast<std::uint32_t>(AVI_FILE_HEADER_VIDEO::kSize + perSecond * 7 / 2);
    // The recording ends by its duration, not by a Stop that could fall between a file's begin and its
    // first frame: every file it leaves is then a whole one.
    r.Make(0, 6, 30);
    r.task->SetFileSizeLimitForTesting(limit);
    r.feeder->PushUntil(2000);
    ASSERT_EQ(r.task->Start(r.task), 1);
    r.feeder->StartRealTime();
    ASSERT_TRUE(r.Done(30000));
    EXPECT_EQ(r.task->Stop(), 0);  // already ended by itself
    const std::vector<std::string> files = r.AviFiles();
    ASSERT_GE(files.size(), 2u);
    std::vector<FileReport> reps;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = r.dir.Join(name);
        EXPECT_LE(std::filesystem::file_size(path), limit);
        reps.push_back(InspectFile(path, r.media));
        EXPECT_EQ(CheckRecording(reps.back(), r.media), "");
    }
    ASSERT_FALSE(reps[0].videoIndex.empty());
    ASSERT_FALSE(reps[1].videoIndex.empty());
    EXPECT_LE(reps[1].videoIndex.front(), reps[0].videoIndex.back() + 1);  // nothing lost between the files
    EXPECT_GT(reps[1].videoIndex.back(), reps[0].videoIndex.back());
    // The files together last the recording's whole time: 6 s of frames after the 2 s pushed before it began
    // (seconds are counted whole per file, so up to a second more per file).
    ASSERT_FALSE(reps.back().videoIndex.empty());
    ASSERT_GE(reps.back().videoIndex.back(), 0);
    EXPECT_GE(r.media.video[static_cast<std::size_t>(reps.back().videoIndex.back())].ts, 2000.0 + 6000.0 - 200.0);
}
