// A recording whose audio reader can never be registered gives audio up after 61 failed attempts (about
// 30 s of the record thread's waits, which the test shortens to a millisecond each) and records video-only
// files.
#include <gtest/gtest.h>

#include "platform/Time.h"
#include "test_task_util.h"

using namespace vx::test::task;

TEST(TaskAudioGiveUp, SixtyOneFailedAttemptsThenVideoOnly) {
    CTempFolder dir("giveup");
    CFakeHost host;
    auto link = std::make_shared<CRecordHostLink>(&host);
    CTraceCapture log;
    const Media media = MakeMedia("H264", "PCMU", 40, dir.Path());
    Stream stream(media);
    // These six readers register before the task starts and stay registered, so the audio ring has
    // no place left for the task's own reader and each of its attempts fails.
    for (std::uint32_t i = 0; i < 6; ++i)
        ASSERT_GT(stream.entry.pAudioRingBuffer->RegisterReader(0x7100000u + i, 1), 0);
    CFeeder feeder(media, stream.entry.pVideoRingBuffer, stream.entry.pAudioRingBuffer);
    feeder.PushUntil(2000);
    const RECORD_TASK_PARAM p = stream.Param(0, 1, 1);
    auto task = std::make_shared<CRecordTask>(&p, link, -1);
    task->SetStorageBase(dir.Path().c_str());
    // Set before Start, so the record thread's first wait is already short. The requested time is
    // ignored; otherwise the failed attempts alone would use up about half of the 60 s limit
    // below.
    task->SetSleepForTesting([](std::uint32_t) { vx::SleepMs(1); });
    ASSERT_EQ(task->Start(task), 1);
    feeder.StartRealTime();
    ASSERT_TRUE(WaitFor([&] { return task->IsDone(); }, 60000));
    feeder.Stop();
    link->Detach();

    EXPECT_EQ(log.Count(task.get(), "register audio reader failed["), 61);
    EXPECT_EQ(log.Count(task.get(), "no audio data buffered, disable audio recording."), 1);
    EXPECT_EQ(task->AudioEnabled(), false);
    const std::vector<Notice> n = host.Notices();
    // An ASSERT, since both notices are indexed below: the first for its file name, the second for
    // the path of the recording to inspect.
    ASSERT_EQ(n.size(), 2u);
    EXPECT_NE(n[0].path.find("-vv-2.avi"), std::string::npos) << n[0].path;
    const FileReport rep = InspectFile(n[1].path, media);
    EXPECT_EQ(CheckRecording(rep, media), "");
    // The source does carry PCMU audio, so an empty audio index shows that none of it was written.
    EXPECT_TRUE(rep.audioIndex.empty());
    // The index checks above hold for any media; the probe's checks need really encoded frames.
    if (!media.encoded) return;
    const ProbeResult probe = Probe(n[1].path);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.audioCodec, "");
    EXPECT_EQ(probe.videoFrames, static_cast<long>(rep.videoIndex.size()));
    EXPECT_EQ(probe.decodeErrors, "");
}
