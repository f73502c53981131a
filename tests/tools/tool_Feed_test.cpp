// One feed against a scripted source, a counting recorder and a clock that moves only when the test
// moves it: pacing, the buffered pre-record time, gaps, losses, the reconnect waits and their limits.
#include "tools/feed/Feed.h"

#include <gtest/gtest.h>

#include <map>

using namespace vx::tool;
using vexmora::Result;

namespace {

class CFakeClock : public IClock {
public:
    double NowMs() override { return m_now; }
    double m_now = 5000.0;
};

// 25 video frames a second, a key frame each second; `frames` of them, then the end. A read may take
// wall time (a live source waiting for its next frame).
class CScriptSource : public IFrameSource {
public:
    CScriptSource(CFakeClock& clock, int frames, double readMs, std::int32_t width = 320)
        : m_clock(clock), m_frames(frames), m_read_ms(readMs) {
        m_desc.m_video.m_codec = "H264";
        m_desc.m_video.m_width = width;
        m_desc.m_video.m_height = 240;
        m_desc.m_video.m_framerate = 25;
    }
    const CInputDescription& Description() const override { return m_desc; }
    bool Next(CMediaFrame& f, std::string*) override {
        if (m_next >= m_frames) return false;
        m_clock.m_now += m_read_ms;
        f.m_video = true;
        f.m_key = m_next % 25 == 0;
        f.m_time_ms = 90000.0 + m_next * 40.0;  // a source's own clock, far from the tool's
        f.m_data.assign(10, static_cast<std::uint8_t>(m_next));
        ++m_next;
        return true;
    }
    CFakeClock& m_clock;
    int m_frames;
    double m_read_ms;
    int m_next = 0;
    CInputDescription m_desc;
};

class CCountingRecorder : public IRecorderApi {
public:
    void SetEvents(vexmora::FileEvents) override {}
    Result BeginStream(std::int32_t, std::int32_t) override { return Result::Ok; }
    Result SetVideoParam(std::int32_t, const vexmora::VideoParams&) override { return Result::Ok; }
    Result SetAudioParam(std::int32_t, const vexmora::AudioParams&) override { return Result::Ok; }
    Result AddVideoFrame(std::int32_t id, vexmora::ByteView, bool keyFrame, double timestampMs) override {
        m_times[id].push_back(timestampMs);
        if (keyFrame) ++m_keys[id];
        return Result::Ok;
    }
    Result AddAudioFrame(std::int32_t, vexmora::ByteView, bool, double timestampMs) override {
        m_audio_times.push_back(timestampMs);
        return Result::Ok;
    }
    vexmora::Recording BeginFile(std::int32_t, const vexmora::RecordingOptions&) override { return {Result::Ok, 0}; }
    Result StopFile(std::int32_t) override { return Result::Ok; }
    Result CheckStorage(const std::string&) override { return Result::Ok; }
    void PumpEvents(std::uint32_t) override {}
    void Stop() override {}
    std::map<std::int32_t, std::vector<double>> m_times;  // stream -> frame times pushed
    std::map<std::int32_t, int> m_keys;                   // stream -> key frames pushed
    std::vector<double> m_audio_times;
};

// Steps the feed as a feeding thread would, moving the clock to each time it asks for, until it has
// finished or `until` is reached.
void RunFeed(CFeed& feed, CFakeClock& clock, double until) {
    for (auto at = feed.Step(); at && clock.m_now < until; at = feed.Step())
        if (*at > clock.m_now) clock.m_now = *at;
}

std::vector<CFeedNote::EKind> Kinds(const std::vector<CFeedNote>& notes) {
    std::vector<CFeedNote::EKind> k;
    for (const CFeedNote& n : notes) k.push_back(n.m_kind);
    return k;
}

}  // namespace

TEST(Feed, FileFramesArePacedToEveryStreamAndTheWarmUpIsTold) {
    CFakeClock clock;
    CCountingRecorder rec;
    CFeedConfig c;
    c.m_warmup_ms = 2000.0;
    CFeed feed(c, std::make_unique<CScriptSource>(clock, 100, 0.0), nullptr, {3, 4}, rec, clock);
    const double start = clock.m_now;
    RunFeed(feed, clock, 1e12);
    const CFeedStatus st = feed.Status();
    EXPECT_TRUE(st.m_finished);
    EXPECT_TRUE(st.m_ended);
    EXPECT_EQ(st.m_video_pushed, 100);  // once, though two streams took each
    EXPECT_TRUE(st.m_buffered);         // a key frame lay more than 2 s back
    EXPECT_EQ(rec.m_times[3], rec.m_times[4]);
    ASSERT_EQ(rec.m_times[3].size(), 100u);
    EXPECT_DOUBLE_EQ(rec.m_times[3].front(), 90000.0);
    EXPECT_EQ(rec.m_keys[3], 4);  // the source's key frames, one a second
    EXPECT_EQ(rec.m_keys[4], 4);
    EXPECT_DOUBLE_EQ(clock.m_now - start, 99 * 40.0);  // the last frame went out at its time, no sooner
    EXPECT_EQ(feed.VideoLog().Snapshot().size(), 100u);
}

TEST(Feed, LostLiveSourceIsReopenedWithAGrowingWaitAndItsTimeGoesOn) {
    CFakeClock clock;
    CCountingRecorder rec;
    CFeedConfig c;
    c.m_paced = false;
    c.m_live = true;
    c.m_reconnect = 7;
    std::vector<double> attempts;  // when the opener was called
    auto open = [&](std::function<bool()>, std::string* error) -> std::unique_ptr<IFrameSource> {
        attempts.push_back(clock.m_now);
        if (attempts.size() != 7) {  // six fail, the seventh opens, then it is gone for good
            *error = "refused";
            return nullptr;
        }
        return std::make_unique<CScriptSource>(clock, 50, 40.0);
    };
    CFeed feed(c, std::make_unique<CScriptSource>(clock, 50, 40.0), open, {1}, rec, clock);
    RunFeed(feed, clock, 1e12);
    ASSERT_EQ(attempts.size(), 14u);  // 7, then 7 more after the second loss: the limit ends the feed
    // The first attempt at once, then 0.5, 1, 2, 4, 8 and 8 s after each failure.
    const double waits[] = {500, 1000, 2000, 4000, 8000, 8000};
    for (std::size_t i = 1; i < 7; ++i) EXPECT_DOUBLE_EQ(attempts[i] - attempts[i - 1], waits[i - 1]);
    using K = CFeedNote::EKind;
    std::vector<K> expected{K::Lost};
    expected.insert(expected.end(), 6, K::ReconnectFailed);
    expected.insert(expected.end(), {K::Reconnected, K::Lost});
    expected.insert(expected.end(), 7, K::ReconnectFailed);
    EXPECT_EQ(Kinds(feed.TakeNotes()), expected);
    EXPECT_NE(feed.Status().m_error.find("given up after 7 attempts"), std::string::npos);
    const auto& t = rec.m_times[1];
    ASSERT_EQ(t.size(), 100u);
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GT(t[i], t[i - 1]) << i;
    // The reopened source starts its clock again: its frames follow on by the time it was away.
    EXPECT_NEAR(t[50] - t[49], attempts[6] - attempts[0] + 40.0, 1.0);
    EXPECT_EQ(feed.Status().m_epoch, 1);  // its frames began a new epoch, to be buffered anew
}

// The session counts a live source's silence from its last frame: a reopened source's starts when it came
// back, so that the time it was away is not also taken for a stall before its first frame arrives.
TEST(Feed, AReopenedSourceIsSilentOnlySinceItCameBack) {
    CFakeClock clock;
    CCountingRecorder rec;
    CFeedConfig c;
    c.m_paced = false;
    c.m_live = true;
    auto open = [&](std::function<bool()>, std::string*) -> std::unique_ptr<IFrameSource> {
        clock.m_now += 2500.0;  // the camera took this long to answer again
        return std::make_unique<CScriptSource>(clock, 50, 40.0);
    };
    CFeed feed(c, std::make_unique<CScriptSource>(clock, 10, 40.0), open, {1}, rec, clock);
    while (feed.Status().m_connected) ASSERT_TRUE(feed.Step().has_value());  // 10 frames, then the loss
    const double lastFrame = feed.Status().m_last_frame_ms;
    ASSERT_TRUE(feed.Step().has_value());  // the reopen, before the new source's first frame
    const CFeedStatus st = feed.Status();
    EXPECT_TRUE(st.m_connected);
    EXPECT_EQ(st.m_video_pushed, 10);
    EXPECT_DOUBLE_EQ(clock.m_now - lastFrame, 2500.0);
    EXPECT_DOUBLE_EQ(st.m_last_frame_ms, clock.m_now);
}

// A live source lost, or not open yet, is tried again no more than --reconnect allows, and one not open yet
// not past the time its recording would have had. Without following media (an owner that begins anew with
// a new feed), other media ends the feed too.
TEST(Feed, LimitsAndOtherMediaEndALostSource) {
    struct Case {
        bool opened;  // the feed begins with an open source; else it opens its own
        std::int32_t reconnect;
        double openBy;               // after the start; 0: no limit
        std::int32_t reopenedWidth;  // 0: the opener fails
        const char* error;
        std::size_t attempts;
    };
    const Case cases[] = {
        {true, 0, 0.0, 320, "the source ended the stream", 0},
        {true, 2, 0.0, 0, "given up after 2 attempts to reconnect: refused", 2},
        {true, -1, 0.0, 640, "came back with other media (H264 640x240)", 1},
        {false, 0, 0.0, 0, "refused", 1},
        {false, 3, 0.0, 0, "given up after 3 attempts to open it: refused", 3},
        {false, -1, 5000.0, 0, "not open when its recording's time was up, after 4 attempts: refused", 4},
    };
    for (const Case& k : cases) {
        CFakeClock clock;
        CCountingRecorder rec;
        CFeedConfig c;
        c.m_paced = false;
        c.m_live = true;
        c.m_reconnect = k.reconnect;
        c.m_open_by_ms = k.openBy > 0.0 ? clock.m_now + k.openBy : 0.0;
        std::size_t attempts = 0;
        auto open = [&](std::function<bool()>, std::string* error) -> std::unique_ptr<IFrameSource> {
            ++attempts;
            if (k.reopenedWidth == 0) *error = "refused";
            return k.reopenedWidth == 0 ? nullptr : std::make_unique<CScriptSource>(clock, 50, 40.0, k.reopenedWidth);
        };
        CFeed feed(c, k.opened ? std::make_unique<CScriptSource>(clock, 10, 40.0) : nullptr, open, {1}, rec, clock);
        RunFeed(feed, clock, 1e12);
        const CFeedStatus st = feed.Status();
        EXPECT_TRUE(st.m_finished) << k.error;
        EXPECT_FALSE(st.m_ended) << k.error;
        EXPECT_NE(st.m_error.find(k.error), std::string::npos) << st.m_error;
        EXPECT_EQ(attempts, k.attempts) << k.error;
        EXPECT_EQ(st.m_media, k.opened ? 1 : 0) << k.error;
    }
}

TEST(Feed, ALiveSourceSilentForTheGapBeginsANewEpoch) {
    CFakeClock clock;
    CCountingRecorder rec;
    CFeedConfig c;
    c.m_paced = false;
    c.m_live = true;
    c.m_warmup_ms = 400.0;
    c.m_gap_ms = 2000.0;
    auto source = std::make_unique<CScriptSource>(clock, 100, 40.0);
    CScriptSource& s = *source;
    CFeed feed(c, std::move(source), nullptr, {1}, rec, clock);
    RunFeed(feed, clock, clock.m_now + 30 * 40.0);  // 30 frames
    EXPECT_EQ(feed.Status().m_epoch, 0);
    EXPECT_TRUE(feed.Status().m_buffered);
    s.m_read_ms = 2500.0;  // the next frame comes after a silence
    feed.Step();
    s.m_read_ms = 40.0;
    EXPECT_EQ(feed.Status().m_epoch, 1);
    EXPECT_FALSE(feed.Status().m_buffered);  // a key frame of the new epoch must be buffered first
    EXPECT_TRUE(feed.TakeNotes().empty());   // no jump: the time stamps moved as the wall clock did
}

// Audio a little behind the video it comes after keeps its own times: each kind rises on its own.
TEST(Feed, AudioIsNotHeldToTheVideoBeforeIt) {
    class CMixed : public CScriptSource {
    public:
        using CScriptSource::CScriptSource;
        bool Next(CMediaFrame& f, std::string* e) override {
            if (!CScriptSource::Next(f, e)) return false;
            if (m_next % 2 == 0) {  // every second frame: audio 20 ms before the video frame before it
                f.m_video = false;
                f.m_time_ms -= 60.0;
            }
            return true;
        }
    };
    CFakeClock clock;
    CCountingRecorder rec;
    CFeedConfig c;
    c.m_paced = false;
    c.m_has_audio = true;
    CFeed feed(c, std::make_unique<CMixed>(clock, 20, 0.0), nullptr, {1}, rec, clock);
    RunFeed(feed, clock, 1e12);
    ASSERT_EQ(rec.m_audio_times.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_DOUBLE_EQ(rec.m_audio_times[i], 90000.0 + 80.0 * i - 20.0) << i;
        EXPECT_DOUBLE_EQ(rec.m_times[1][i], 90000.0 + 80.0 * i) << i;
    }
}

// New media (a live source open at last, one that came back with another picture, or another picture on
// the same session) is published, and its frames wait until the recorder has it.
TEST(Feed, NewMediaIsHandedOverBeforeItsFrames) {
    class CChangingSource : public CScriptSource {
    public:
        using CScriptSource::CScriptSource;
        bool Next(CMediaFrame& f, std::string* e) override {
            if (!CScriptSource::Next(f, e)) return false;
            if (m_next == 26) {  // the second key frame brings another picture
                f.m_video_change = m_desc.m_video;
                f.m_video_change->m_width = 176;
            }
            return true;
        }
    };
    for (const char* how : {"open at last", "back with another picture", "another picture on the session"}) {
        CFakeClock clock;
        CCountingRecorder rec;
        CFeedConfig c;
        c.m_paced = false;
        c.m_live = true;
        c.m_reconnect = 3;
        c.m_follow_media = true;
        const std::string k = how;
        int opens = 0;
        auto open = [&](std::function<bool()>, std::string* error) -> std::unique_ptr<IFrameSource> {
            ++opens;
            if (opens != (k == "open at last" ? 3 : k == "back with another picture" ? 1 : 0)) {  // once at most
                *error = "refused";
                return nullptr;
            }
            return std::make_unique<CScriptSource>(clock, 50, 40.0, k == "back with another picture" ? 640 : 320);
        };
        std::unique_ptr<IFrameSource> first;
        if (k == "back with another picture") first = std::make_unique<CScriptSource>(clock, 10, 40.0);
        if (k == "another picture on the session") first = std::make_unique<CChangingSource>(clock, 50, 40.0);
        const bool opened = first != nullptr;
        CFeed feed(c, std::move(first), open, {1}, rec, clock);
        EXPECT_EQ(feed.Status().m_connected, opened) << how;
        const std::int32_t before = feed.Status().m_media;
        std::size_t pushed = 0;
        // Stepped until new media is published: then nothing more goes out, however long it waits.
        for (int i = 0; i < 10000 && feed.Status().m_media == before; ++i) {
            const auto at = feed.Step();
            ASSERT_TRUE(at) << how;
            clock.m_now = std::max(clock.m_now, *at);
        }
        ASSERT_EQ(feed.Status().m_media, before + 1) << how;
        pushed = rec.m_times[1].size();
        for (int i = 0; i < 50; ++i) clock.m_now = std::max(clock.m_now, *feed.Step());
        EXPECT_EQ(rec.m_times[1].size(), pushed) << how;
        EXPECT_EQ(feed.Media().m_video.m_width, k == "open at last"                ? 320
                                                : k == "back with another picture" ? 640
                                                                                   : 176)
            << how;
        feed.MediaApplied(feed.Status().m_media, false);
        RunFeed(feed, clock, 1e12);
        EXPECT_GT(rec.m_times[1].size(), pushed) << how;
        EXPECT_EQ(feed.Status().m_epoch, opened ? 1 : 0) << how;  // new media begins an epoch
        const auto kinds = Kinds(feed.TakeNotes());
        if (k == "open at last") {
            // Told like reconnects, but it was never lost before it was open.
            ASSERT_GE(kinds.size(), 3u);
            EXPECT_EQ(kinds[0], CFeedNote::EKind::ReconnectFailed);
            EXPECT_EQ(kinds[1], CFeedNote::EKind::ReconnectFailed);
            EXPECT_EQ(kinds[2], CFeedNote::EKind::Lost);
        }
    }
}
