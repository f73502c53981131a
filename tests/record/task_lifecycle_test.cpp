// Loading a record task: codec names, storage folder, codec configuration, and the reset on reuse.
#include <gtest/gtest.h>

#include <cstring>

#include "test_task_util.h"

using namespace vx::test::task;

namespace {

// The link is built from the address of host, so host must be declared before it. Members are
// destroyed in reverse order: the task goes first, then the stream whose parameters it was given,
// and the host last. The destructor detaches the link before any of that.
struct Loaded {
    CFakeHost host;
    std::shared_ptr<CRecordHostLink> link = std::make_shared<CRecordHostLink>(&host);
    Media media;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<CRecordTask> task;
    Loaded(const char* video, const char* audio) {
        media.videoCodec = video;
        media.audioCodec = audio;
        stream = std::make_unique<Stream>(media);
        const RECORD_TASK_PARAM p = stream->Param(5, 90, 60);
        task = std::make_unique<CRecordTask>(&p, link, 3);
    }
    ~Loaded() { link->Detach(); }
};

}  // namespace

TEST(TaskLifecycle, CodecNamesAreCaseSensitiveSubstringsTestedInOrder) {
    struct Case {
        const char* video;
        const char* audio;
        int videoType, audioType;
        const char* videoTrace;
        const char* audioTrace;
    };
    const Case cases[] = {
        {"H264", "PCMU", 1, 0, "video type is H264!\n", "audio type is G711!\n"},
        {"xxH265yy", "MPEG4-GENERIC/16000", 2, 1, "video type is H265!\n", "audio type is AAC!\n"},
        {"MP4V+H264", "PCMA", 0, 0, "video type is MPEG4!\n", "unkown audio codec: PCMA\n"},
        {"h265", "pcmu", 0, 0, "unkown video codec: h265\n", "unkown audio codec: pcmu\n"},
    };
    for (const Case& c : cases) {
        CTraceCapture log;
        Loaded l(c.video, c.audio);
        const AviFileFormat& loaded = l.task->Writer().Format();
        EXPECT_EQ(static_cast<int>(loaded.videoType), c.videoType) << c.video;
        EXPECT_EQ(static_cast<int>(loaded.audioType), c.audioType) << c.audio;
        EXPECT_EQ(log.Count(l.task.get(), c.videoTrace), 1) << c.video;
        EXPECT_EQ(log.Count(l.task.get(), c.audioTrace), 1) << c.audio;
        EXPECT_EQ(loaded.audioSamplerate, l.media.samplerate);
        EXPECT_EQ(loaded.streamType, 3);
        EXPECT_TRUE(l.task->IsDone());
        EXPECT_EQ(l.task->SecondsLeft(), 90);
    }
}

TEST(TaskLifecycle, StorageFolderUpTo255Characters) {
    Loaded l("H264", "");
    // These are the two sides of the limit: 255 characters are taken and 256 are refused whole,
    // not cut.
    const std::string ok(255, 'a'), tooLong(256, 'b');
    l.task->SetStorageBase(ok.c_str());
    EXPECT_EQ(l.task->GetStorageBase(), ok);
    l.task->SetStorageBase(tooLong.c_str());
    EXPECT_EQ(l.task->GetStorageBase(), ok);  // refused: the folder stays as it was
    l.task->SetStorageBase(nullptr);
    EXPECT_EQ(l.task->GetStorageBase(), ok);
}

TEST(TaskLifecycle, CodecConfigurationIsCutTo256Bytes) {
    Loaded l("MP4V", "");
    std::vector<BYTE> vol(300);
    for (std::size_t i = 0; i < vol.size(); ++i) vol[i] = static_cast<BYTE>(i);
    EXPECT_EQ(l.task->SetVolData(vol.data(), 300), 1);
    EXPECT_EQ(l.task->Writer().CodecConfigLength(), 256);
    EXPECT_EQ(std::memcmp(l.task->Writer().CodecConfigBuffer(), vol.data(), 256), 0);
    EXPECT_EQ(l.task->SetVolData(vol.data(), 0), -1);
    EXPECT_EQ(l.task->Writer().CodecConfigLength(), 0);
    EXPECT_EQ(l.task->SetVolData(nullptr, 10), -1);
}

// A finished task that is loaded again starts with empty per-run state; only the configuration bytes remain.
TEST(TaskLifecycle, ReuseResetsPerRunState) {
    const BYTE vol[4] = {1, 2, 3, 4};
    {
        WriterFixture f("reuse", true);
        f.writer->SetVolData(vol, 4);
        ASSERT_EQ(f.Begin(), 0);
        const std::vector<BYTE> frame(64, 9);
        f.writer->AddVideo(1, frame.data(), 64);
        f.writer->AddAudio(frame.data(), 64);
        f.writer->Load(AviFileFormat{});  // the writer left an open file and an index
        const CAviFileWriter::Snapshot file = f.writer->State();
        EXPECT_FALSE(file.fileOpen);
        EXPECT_FALSE(file.indexHead);
        EXPECT_FALSE(file.indexTail);
        EXPECT_FALSE(file.avHeader);
        EXPECT_EQ(file.videoframes + file.audioframes + file.videolen + file.audiolen, 0);
        EXPECT_EQ(file.idx1_entry_count + file.idx1_size + f.writer->CodecConfigLength(), 0);
        EXPECT_EQ(f.writer->GetStorageBase(), "");
        EXPECT_EQ(f.writer->GetFileName(), "");
        EXPECT_EQ(std::memcmp(f.writer->CodecConfigBuffer(), vol, 4), 0);
    }
    // The task loads its writer so.
    CTempFolder dir("reuse_task");
    Loaded l("H264", "PCMU");
    l.task->SetStorageBase(dir.Path().c_str());
    l.task->SetVolData(vol, 4);
    ASSERT_EQ(l.task->SetTaskParam(nullptr, l.link, -1), 0);
    EXPECT_EQ(l.task->GetStorageBase(), "");
    EXPECT_EQ(l.task->Writer().CodecConfigLength(), 0);
    EXPECT_EQ(l.task->Writer().Format().streamType, -1);
    EXPECT_EQ(std::memcmp(l.task->Writer().CodecConfigBuffer(), vol, 4), 0);
}
