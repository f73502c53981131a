// A normal recording of video and audio pushed at the live pace, split into files, with pre-record: every
// frame pushed inside the recording's window is found in the files, unchanged, in order, once per file;
// the only repeat is the run a new file takes over from its predecessor, which ends at the split.
#include <gtest/gtest.h>

#include <thread>

#include "control/StorageSeam.h"
#include "test_ctrl.h"
#include "test_fault_feed.h"

namespace {

bool PlentyOfSpace(const std::string&, std::uint64_t* pFreeBytes) {
    *pFreeBytes = 1ull << 40;
    return true;
}

constexpr std::size_t kVolLen = 4;  // configuration bytes of vx::test::ctrl::VideoParamBytes

// The pushed-list indexes of one kind in a file, in file order, as per-kind sequence numbers.
std::vector<int> Seqs(const vx::test::fault::FileFrames& f, const std::vector<vx::test::fault::Pushed>& pushed,
                      char kind) {
    std::vector<int> out;
    for (int i : f.chunks) {
        if (i >= 0 && pushed[static_cast<std::size_t>(i)].kind == kind)
            out.push_back(pushed[static_cast<std::size_t>(i)].seq);
    }
    return out;
}

// "" when seqs is an unbroken ascending run.
std::string Unbroken(const std::vector<int>& seqs) {
    for (std::size_t i = 1; i < seqs.size(); ++i) {
        if (seqs[i] != seqs[i - 1] + 1) {
            return "after " + std::to_string(seqs[i - 1]) + " comes " + std::to_string(seqs[i]);
        }
    }
    return "";
}

}  // namespace

TEST(FaultNothingLost, SplitRecordingWithPreRecordHoldsEveryFrameOfItsWindow) {
    vx::control::SetFreeBytesQueryForTesting(&PlentyOfSpace);
    vx::test::CTempFolder dir("nothing_lost");
    auto ctrl = vx::test::ctrl::MakeControl();
    auto sink = std::make_shared<vx::test::ctrl::CRecordingSink>();
    ASSERT_EQ(ctrl->Advise(sink, nullptr), 0);
    // The pre-record time is set before the parameters, which size the ring buffers by it.
    std::int32_t r = 99;
    ctrl->BeginStream(8, &r);
    ASSERT_EQ(r, 0);
    const vx::CBstr path = vx::test::ctrl::Wide(dir.Path());
    ctrl->BeginFile(8, path.Get(), 1, 0, 0, &r);
    const auto vp = vx::test::ctrl::VideoParamBytes();
    const auto ap = vx::test::ctrl::AudioParamBytes();
    ctrl->SetVideoParam(8, vp.data(), static_cast<std::int32_t>(vp.size()), &r);
    ASSERT_EQ(r, 0);
    ctrl->SetAudioParam(8, ap.data(), static_cast<std::int32_t>(ap.size()), &r);
    ASSERT_EQ(r, 0);
    // Frames large enough for every file to go to the disk in several 2 MiB pieces.
    vx::test::fault::CPacedFeeder feeder(*ctrl, 8, 40000);
    // Some seconds buffered before the recording starts, so that the pre-record time is there to take.
    ASSERT_TRUE(vx::test::ctrl::PumpUntil(*ctrl, [&] { return feeder.VideoCount() >= 75; }));

    std::int32_t id = -99;
    ctrl->BeginFileEx(8, path.Get(), 1, 5, 2, -1, &id);  // 1 s pre-record, 5 s in files of 2 s: 2 + 2 + 1
    ASSERT_GE(id, 0);
    auto ends = [&] {
        int n = 0;
        for (const vx::test::ctrl::Event& e : sink->events) n += e.kind == vx::test::ctrl::Event::End ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(vx::test::ctrl::PumpUntil(
        *ctrl, [&] { return ends() == 3; }, 30000));
    feeder.Stop();
    ctrl->PumpMessages(0);
    const std::vector<vx::test::fault::Pushed> pushed = feeder.Frames();

    // Three files, each begun and ended once, in order.
    ASSERT_EQ(sink->events.size(), 6u);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(sink->events[i].kind, vx::test::ctrl::Event::Begin);
        EXPECT_EQ(sink->events[i + 1].kind, vx::test::ctrl::Event::End);
        EXPECT_EQ(sink->events[i].path, sink->events[i + 1].path);
        EXPECT_EQ(sink->events[i].fileId, id);
        EXPECT_EQ(sink->events[i + 1].fileId, id);
        files.push_back(sink->events[i + 1].path);
    }
    EXPECT_EQ(vx::test::fault::CheckFolder(dir.Path()), "");

    std::vector<std::vector<int>> video, audio;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const vx::test::fault::FileFrames ff = vx::test::fault::ReadFrames(f, pushed, kVolLen);
        EXPECT_EQ(ff.error, "");
        ASSERT_FALSE(ff.chunks.empty());
        ASSERT_GE(ff.chunks[0], 0);
        const vx::test::fault::Pushed& first = pushed[static_cast<std::size_t>(ff.chunks[0])];
        EXPECT_EQ(first.kind, 'v');
        EXPECT_EQ(first.key, 1);
        // Merged by time stamp.
        for (std::size_t i = 1; i < ff.chunks.size(); ++i) {
            if (ff.chunks[i] < 0 || ff.chunks[i - 1] < 0) continue;
            EXPECT_LE(pushed[static_cast<std::size_t>(ff.chunks[i - 1])].ts,
                      pushed[static_cast<std::size_t>(ff.chunks[i])].ts)
                << "chunk " << i;
        }
        video.push_back(Seqs(ff, pushed, 'v'));
        audio.push_back(Seqs(ff, pushed, 'a'));
        EXPECT_EQ(Unbroken(video.back()), "");
        EXPECT_EQ(Unbroken(audio.back()), "");
        ASSERT_FALSE(video.back().empty());
        ASSERT_FALSE(audio.back().empty());
    }
    // Each split: the next file goes back to a key frame inside its predecessor (at least the pre-record
    // second before the split) and runs on from there, so nothing between the files is missing and the
    // repeated frames are exactly the predecessor's last run.
    for (std::size_t k = 0; k + 1 < files.size(); ++k) {
        SCOPED_TRACE(k);
        for (const auto* seqs : {&video, &audio}) {
            const std::vector<int>& a = (*seqs)[k];
            const std::vector<int>& b = (*seqs)[k + 1];
            EXPECT_GT(b.front(), a.front());
            EXPECT_LE(b.front(), a.back()) << "no overlap";
            EXPECT_GT(b.back(), a.back());
        }
        const int splitVideo = video[k].back(), nextFirst = video[k + 1].front();
        const double repeatedMs =
            pushed[static_cast<std::size_t>(2 * splitVideo)].ts - pushed[static_cast<std::size_t>(2 * nextFirst)].ts;
        // The newest key frame more than pre + 1 s before the newest frame; key frames come every second.
        // The newest frame is a few frames past the split: the record thread looks every 50 ms and, on a
        // loaded machine, later (two frames late, 1920 ms, was seen), so a reach-back of only the pre-record
        // second still fails here while that lag does not.
        EXPECT_GT(repeatedMs, 2000.0 - 200.0);
        EXPECT_LT(repeatedMs, 3000.0 + 40.0);
    }
    ctrl->StopAll();
    vx::control::SetFreeBytesQueryForTesting(nullptr);
}
