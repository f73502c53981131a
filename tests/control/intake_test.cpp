// Stream registry, media parameters and frame intake of the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "control/RingCapacity.h"
#include "platform/ByteOrder.h"
#include "ringbuffer/RingBuffer.h"
#include "test_ctrl.h"

using vx::test::CTraceCapture;
using vx::test::ctrl::AudioParamBytes;
using vx::test::ctrl::ExtraBytes;
using vx::test::ctrl::VideoParamBytes;

namespace {

// Checks how the control registers streams, stores media parameters and takes frames into its ring
// buffers, without starting a recording. The fixture prepares one stream with parameters and one
// without; the tests call the control and then read the stream's entry or its rings to see what
// was kept. A ring is created with the first accepted parameter record of its kind and sized by
// the pre-record time known at that moment, so a test that wants another size calls BeginFile
// first. Each test has its own control, but the cases inside a test mostly share it.
constexpr std::int32_t kReady = 1;       // video and audio set
constexpr std::int32_t kRegistered = 2;  // registered only
// The expected traces spell these ids out, such as "stream id[1]" and "AddAudioFrame(9=9)", so a
// new value here needs new texts there.
constexpr std::int32_t kUnknown = 9;

// Length of the newest frame of a ring buffer (written as a key frame), read through a fresh reader.
int NewestFrameLength(CRingBuffer& ring) {
    constexpr std::uint32_t kReader = 4242;
    EXPECT_EQ(ring.RegisterReader(kReader, 0), 1);
    std::vector<BYTE> buf(4096);
    const int n = ring.Read(kReader, buf.data(), static_cast<int>(buf.size()), nullptr, nullptr);
    ring.UnregisterReader(kReader);
    return n;
}

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctrl = vx::test::ctrl::MakeControl();
        vx::test::ctrl::AddStream(*ctrl, kReady);
        vx::test::ctrl::AddStream(*ctrl, kRegistered, false, false);
    }
    // Sends the frame as a key frame at 40 ms. The extra length can be set apart from the real 16
    // bytes to test the size check alone.
    std::int32_t Video(std::int32_t id, const std::vector<BYTE>& frame, std::int32_t extraLen = 16) {
        const auto extra = ExtraBytes(1, 40.0);
        std::int32_t r = 99;
        ctrl->AddVideoFrame(id, frame.data(), static_cast<std::int32_t>(frame.size()), extra.data(), extraLen, &r);
        return r;
    }
    // The id must be registered, because the entry is dereferenced without a check.
    RECORD_STREAM_ENTRY& Entry(std::int32_t id) { return *CVexmoraCtrlTestAccess::Entry(*ctrl, id); }

    std::unique_ptr<CVexmoraCtrl> ctrl;
};

struct ResultCase {
    const char* name;
    std::function<std::int32_t(CVexmoraCtrl&)> call;
    std::int32_t expected;
    const char* trace;  // the trace the call must emit; nullptr = the call traces nothing
};

// The cases run in table order on one control, so what one changes stays for the next: id -7
// remains registered. The stream kRegistered must get no parameters from any case, as two cases
// rely on its missing rings.
TEST_F(IntakeTest, ResultCodesAndTraces) {
    const auto vp = VideoParamBytes();
    const auto ap = AudioParamBytes();
    const auto extra = ExtraBytes(1, 0.0);
    const BYTE frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The four helpers capture by value, which copies the pointers but not the bytes. The records
    // and frames must therefore live until the table has run.
    auto sv = [&](std::int32_t id, const BYTE* p, std::int32_t len) {
        return [=](CVexmoraCtrl& c) {
            std::int32_t r = 99;
            c.SetVideoParam(id, p, len, &r);
            return r;
        };
    };
    auto sa = [&](std::int32_t id, const BYTE* p, std::int32_t len) {
        return [=](CVexmoraCtrl& c) {
            std::int32_t r = 99;
            c.SetAudioParam(id, p, len, &r);
            return r;
        };
    };
    auto av = [&](std::int32_t id, const BYTE* f, std::int32_t fl, const BYTE* x, std::int32_t xl) {
        return [=](CVexmoraCtrl& c) {
            std::int32_t r = 99;
            c.AddVideoFrame(id, f, fl, x, xl, &r);
            return r;
        };
    };
    auto aa = [&](std::int32_t id, const BYTE* f, std::int32_t fl, const BYTE* x, std::int32_t xl) {
        return [=](CVexmoraCtrl& c) {
            std::int32_t r = 99;
            c.AddAudioFrame(id, f, fl, x, xl, &r);
            return r;
        };
    };
    // Both lie one below the smallest accepted size of 40 by 30.
    const auto narrow = VideoParamBytes(39, 480);
    const auto low = VideoParamBytes(640, 29);
    const BYTE* x = extra.data();

    // Lengths one short of the record sizes, 535, 275 and 15, mark the limits. The order of checks
    // shows too: for an unknown stream, an extra of 15 bytes gives -1 and one of 16 gives -2, so
    // the extra is judged before the stream is looked up.
    const ResultCase cases[] = {
        {"stream twice",
         [](CVexmoraCtrl& c) {
             std::int32_t r = 99;
             c.BeginStream(kReady, &r);
             return r;
         },
         -1, "stream id[1] exist \r\n"},
        {"negative id is ordinary",
         [](CVexmoraCtrl& c) {
             std::int32_t r = 99;
             c.BeginStream(-7, &r);
             return r;
         },
         0, "id=0xfffffff9 not found, create new RECORD_STREAM_ENTRY\n"},
        {"video null record", sv(kReady, nullptr, 536), -1, nullptr},
        {"video short record", sv(kReady, vp.data(), 535), -1, nullptr},
        {"video unknown stream", sv(kUnknown, vp.data(), 536), -1, nullptr},
        {"video width 39", sv(kReady, narrow.data(), 536), -2, "Invalid video width: 39\n"},
        {"video height 29", sv(kReady, low.data(), 536), -3, "Invalid video height: 29\n"},
        {"video ok", sv(kReady, vp.data(), 536), 0, nullptr},
        {"audio null record", sa(kReady, nullptr, 276), -1, nullptr},
        {"audio short record", sa(kReady, ap.data(), 275), -1, nullptr},
        {"audio unknown stream", sa(kUnknown, ap.data(), 276), -1, nullptr},
        {"audio ok", sa(kReady, ap.data(), 276), 0, "CVexmoraCtrl::SetAudioParam(): ID =0x1\n"},
        {"video frame null extra", av(kReady, frame, 8, nullptr, 16), -1, nullptr},
        {"video frame short extra, unknown stream", av(kUnknown, frame, 8, x, 15), -1, nullptr},
        {"video frame unknown stream", av(kUnknown, frame, 8, x, 16), -2, nullptr},
        {"video frame before params", av(kRegistered, frame, 8, x, 16), -2,
         "AddVideoFrame(): pEntry->pVideoRingBuffer is NULL.\n"},
        {"video frame ok", av(kReady, frame, 8, x, 16), 0, nullptr},
        {"video frame null data", av(kReady, nullptr, 8, x, 16), -1, nullptr},
        {"video frame negative length", av(kReady, frame, -1, x, 16), -1, nullptr},
        {"video frame empty", av(kReady, frame, 0, x, 16), -1, nullptr},
        {"audio frame null extra", aa(kUnknown, frame, 4, nullptr, 16), -1,
         "AddAudioFrame(9=9),framelen=4 error (pExtra==NULL) || (ExtraLength < sizeof(G711_AUDIO_FRAME_EXTRA))"},
        {"audio frame short extra", aa(kReady, frame, 4, x, 15), -1,
         "AddAudioFrame(1=1),framelen=4 error (pExtra==NULL) || (ExtraLength < sizeof(G711_AUDIO_FRAME_EXTRA))"},
        {"audio frame unknown stream", aa(0x1F, frame, 4, x, 16), -2, "AddAudioFrame(): ID =0x1f not found\n"},
        {"audio frame before params", aa(kRegistered, frame, 4, x, 16), -2,
         "AddAudioFrame(): pEntry->pAudioRingBuffer is NULL.\n"},
        {"audio frame ok", aa(kReady, frame, 4, x, 16), 0, nullptr},
        {"audio frame null data", aa(kReady, nullptr, 4, x, 16), -1, nullptr},
        {"audio frame negative length", aa(kReady, frame, -4, x, 16), -1, nullptr},
    };
    for (const ResultCase& c : cases) {
        CTraceCapture traces;
        EXPECT_EQ(c.call(*ctrl), c.expected) << c.name;
        if (c.trace != nullptr) {
            EXPECT_TRUE(traces.Contains(c.trace)) << c.name;
        } else if (c.expected != 0) {
            // Silence is demanded of failing calls; a successful call without an expected trace
            // may write one. The message is evaluated when the check fails, and then the list has
            // a front element.
            EXPECT_TRUE(traces.Messages().empty()) << c.name << ": " << traces.Messages().front();
        }
    }
}

// A frame above its kind's cap never reaches the ring (whose slot and the record thread's buffer would
// grow to it): refused with -3, traced and counted on its stream. One at the cap is taken whole.
TEST_F(IntakeTest, FramesAboveTheCapAreRefusedAndCounted) {
    const auto extra = ExtraBytes(1, 0.0);
    struct Case {
        const char* name;
        bool video;
        std::uint32_t length;
        std::int32_t result;
    } cases[] = {
        {"video at the cap", true, kMaxVideoFrameBytes, 0},
        {"video one byte above", true, kMaxVideoFrameBytes + 1, -3},
        {"video of 50 MB", true, 50u << 20, -3},
        {"audio at the cap", false, kMaxAudioFrameBytes, 0},
        {"audio one byte above", false, kMaxAudioFrameBytes + 1, -3},
    };
    // Runs on across video and audio because the stream has one counter for both. The three
    // refused cases bring it to 1, 2 and 3.
    std::uint32_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer really has the stated length, so a frame at the cap can be copied in full.
        const std::vector<BYTE> frame(c.length, 0x5A);
        CTraceCapture traces;
        std::int32_t r = 99;
        if (c.video) {
            ctrl->AddVideoFrame(kReady, frame.data(), static_cast<std::int32_t>(c.length), extra.data(), 16, &r);
        } else {
            ctrl->AddAudioFrame(kReady, frame.data(), static_cast<std::int32_t>(c.length), extra.data(), 16, &r);
        }
        EXPECT_EQ(r, c.result);
        CRingBuffer& ring = c.video ? *Entry(kReady).pVideoRingBuffer : *Entry(kReady).pAudioRingBuffer;
        // Peeking gives the newest frame's length without a buffer to copy megabytes into. The
        // reader must be unregistered before the next case, which uses the same id on the same
        // ring.
        ASSERT_EQ(ring.RegisterReader(4242, 0), 1);
        int newest = 0;
        ASSERT_EQ(ring.PeekFrameTime(4242, nullptr, &newest), 1);
        ring.UnregisterReader(4242);
        if (c.result == 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(newest), c.length);  // whole
            continue;
        }
        // The newest frame is still an earlier, accepted one, so its length cannot exceed the cap.
        EXPECT_LE(static_cast<std::uint32_t>(newest), c.video ? kMaxVideoFrameBytes : kMaxAudioFrameBytes);
        ++refused;
        EXPECT_EQ(Entry(kReady).nRefusedFrames, refused);
        const std::string cap = std::to_string(c.video ? kMaxVideoFrameBytes : kMaxAudioFrameBytes);
        EXPECT_TRUE(traces.Contains(std::string(c.video ? "AddVideoFrame" : "AddAudioFrame") +
                                    "(): ID =0x1, frame of " + std::to_string(c.length) + " bytes above the cap of " +
                                    cap + " refused (" + std::to_string(refused) + " refused on this stream)\n"))
            << (traces.Messages().empty() ? "" : traces.Messages().back());
    }
}

TEST_F(IntakeTest, NegativeLengthsCountAsLarge) {
    // The record and extra lengths are compared unsigned: a negative one passes the size checks.
    const auto vp = VideoParamBytes();
    // Read as unsigned, -1 is 4294967295, well above 536, 276 and 16. The buffers still hold whole
    // records, as the calls read them in full. Frame lengths are treated differently: a negative
    // one is refused with -1.
    const auto ap = AudioParamBytes();
    std::int32_t r = 99;
    ctrl->SetVideoParam(kReady, vp.data(), -1, &r);
    EXPECT_EQ(r, 0);
    ctrl->SetAudioParam(kReady, ap.data(), -1, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Video(kReady, std::vector<BYTE>(10, 1), -1), 0);
}

TEST_F(IntakeTest, RefusedVideoRecordKeepsTheStoredOne) {
    const auto first = VideoParamBytes(640, 480, 4, "H265");
    std::int32_t r = 99;
    ctrl->SetVideoParam(kReady, first.data(), 536, &r);
    ASSERT_EQ(r, 0);
    // One record fails on width, the other on height, and both carry another codec. A store made
    // before the checks, or between them, would show up as "MP4V".
    for (const auto& bad : {VideoParamBytes(39, 480, 4, "MP4V"), VideoParamBytes(640, 29, 4, "MP4V")}) {
        ctrl->SetVideoParam(kReady, bad.data(), 536, &r);
        EXPECT_LT(r, 0);
        EXPECT_STREQ(Entry(kReady).pVideoParam->codec, "H265");
        EXPECT_EQ(Entry(kReady).pVideoParam->height, 480);
    }
    // The limits themselves are accepted.
    const auto edge = VideoParamBytes(40, 30);
    ctrl->SetVideoParam(kReady, edge.data(), 536, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Entry(kReady).pVideoParam->width, 40);
}

// Lengths from 1 to 256 are kept and others become 0. A bad length does not refuse the record: the
// call still returns 0, so the trace is the sign of the correction.
TEST_F(IntakeTest, VolLengthOutsideRangeIsStoredAsZero) {
    struct Case {
        std::int32_t given, stored;
        bool traced;
    };
    for (const Case c :
         {Case{0, 0, true}, Case{-1, 0, true}, Case{257, 0, true}, Case{256, 256, false}, Case{1, 1, false}}) {
        CTraceCapture traces;
        const auto vp = VideoParamBytes(640, 480, c.given);
        std::int32_t r = 99;
        ctrl->SetVideoParam(kReady, vp.data(), 536, &r);
        EXPECT_EQ(r, 0) << c.given;
        EXPECT_EQ(Entry(kReady).pVideoParam->vol_len, c.stored) << c.given;
        EXPECT_EQ(Entry(kReady).pVideoParam->vol[255], 255) << "vol bytes are kept whole";
        EXPECT_EQ(traces.Contains("Invalid vol length: " + std::to_string(c.given) + "\n"), c.traced) << c.given;
    }
}

// The record size is a minimum. The bytes added after the first 536 are filler that must not
// disturb the stored fields.
TEST_F(IntakeTest, LongerVideoRecordStoresItsFirst536Bytes) {
    auto vp = VideoParamBytes(800, 600, 12);
    vp.resize(600, 0xEE);
    std::int32_t r = 99;
    ctrl->SetVideoParam(kReady, vp.data(), 600, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(Entry(kReady).pVideoParam->width, 800);
    EXPECT_EQ(Entry(kReady).pVideoParam->vol_len, 12);
}

// New parameters must not replace the ring, or the frames already buffered would be lost. The
// pointer alone could match a new ring at a reused address, so the stored frame is read back as
// well.
TEST_F(IntakeTest, SecondVideoRecordKeepsRingBufferAndFrames) {
    CRingBuffer* ring = Entry(kReady).pVideoRingBuffer.get();
    ASSERT_EQ(Video(kReady, std::vector<BYTE>(33, 7)), 0);
    const auto vp = VideoParamBytes(1280, 720);
    std::int32_t r = 99;
    ctrl->SetVideoParam(kReady, vp.data(), 536, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(Entry(kReady).pVideoRingBuffer.get(), ring);
    EXPECT_EQ(Entry(kReady).pVideoParam->width, 1280);
    EXPECT_EQ(NewestFrameLength(*ring), 33);
}

// The expected video slots fit 25 a second: 50 + 25 * pre up to zero and 80 + 25 * pre from 1 on.
// So 0 gives 50, 1 gives 105, 10 gives 330, -1 gives 25, and -2 gives 0, which is refused.
TEST_F(IntakeTest, RingCapacityFollowsPreRecordTimeWhenCreated) {
    struct Case {
        std::int32_t pre;
        std::int32_t videoResult, videoSlots, audioResult, audioSlots;
    };
    const Case cases[] = {
        // The audio ring reaches back as far as the video ring, for G.711 frames of 20 ms: twice the slots.
        {0, 0, 50, 0, 100},        {1, 0, 105, 0, 210},
        {10, 0, 330, 0, 660},      {-1, 0, 25, 0, 50},  // small negatives still leave usable rings
        {-2, -1, 0, -1, 0},         // no slot at all: refused as a bad pre-record time, nothing created
        {INT32_MAX, -1, 0, -1, 0},  // beyond any slot count: refused the same way
    };
    std::int32_t id = 100;
    for (const Case& c : cases) {
        ++id;
        // Each case needs a new stream without parameters, because an existing ring keeps its
        // size.
        vx::test::ctrl::AddStream(*ctrl, id, false, false);
        std::int32_t r = 99;
        auto none = vx::CBstr();
        // The pre-record time must be stored before the parameters arrive. Both lengths are zero,
        // so no recording starts and r keeps its 99.
        ctrl->BeginFile(id, none.Get(), c.pre, 0, 0, &r);
        EXPECT_EQ(r, 99) << "pre-record mode writes no FileID";
        const auto vp = VideoParamBytes();
        const auto ap = AudioParamBytes();
        ctrl->SetVideoParam(id, vp.data(), 536, &r);
        EXPECT_EQ(r, c.videoResult) << c.pre;
        ctrl->SetAudioParam(id, ap.data(), 276, &r);
        EXPECT_EQ(r, c.audioResult) << c.pre;
        RECORD_STREAM_ENTRY& e = Entry(id);
        // A ring that was not created counts as 0 slots, which lets refused and accepted cases
        // share one comparison.
        EXPECT_EQ(e.pVideoRingBuffer ? e.pVideoRingBuffer->GetMaxCount() : 0, c.videoSlots) << c.pre;
        EXPECT_EQ(e.pAudioRingBuffer ? e.pAudioRingBuffer->GetMaxCount() : 0, c.audioSlots) << c.pre;
        // A refused ring also leaves the audio parameters unset, so the entry never holds
        // parameters without their ring.
        EXPECT_EQ(e.pAudioParam != nullptr, c.audioResult == 0) << c.pre;
    }
    // AAC: one slot per 1024 samples; 96 kHz gives 94 frames a second, four times the video's 25.
    {
        vx::test::ctrl::AddStream(*ctrl, 200, false, false);
        std::int32_t r = 99;
        ctrl->BeginFile(200, nullptr, 1, 0, 0, &r);
        const auto ap = AudioParamBytes("MPEG4-GENERIC", 96000);
        ctrl->SetAudioParam(200, ap.data(), 276, &r);
        EXPECT_EQ(r, 0);
        // 96000 / 1024 is 93.75, rounded up to 94 frames a second. That is 3.76 times the video's
        // 25, rounded up to 4, so the 105 video slots for one second become 420.
        EXPECT_EQ(Entry(200).pAudioRingBuffer->GetMaxCount(), 105 * 4);
    }
    // A later pre-record time leaves existing rings as they are.
    std::int32_t r = 99;
    ctrl->BeginFile(kReady, nullptr, 10, 0, 0, &r);
    const auto vp = VideoParamBytes();
    ctrl->SetVideoParam(kReady, vp.data(), 536, &r);
    // A ring sized now would have 330 slots. The new time is stored, but it would count just for a
    // ring created later.
    EXPECT_EQ(Entry(kReady).pVideoRingBuffer->GetMaxCount(), 50);
    EXPECT_EQ(Entry(kReady).PreRecTime, 10);
}

// The slot count alone does not bound what a stream holds: frames of the largest size would have it hold a
// whole ring of them. Each ring's memory is capped by the stream's bit rate and pre-record time.
TEST_F(IntakeTest, EachRingHoldsNoMoreThanItsMemoryCap) {
    // The cap equals the bit rate times the pre-record time plus one second, as the factor eight
    // cancels the bits per byte: 4000000 * 6 gives 24000000, and -3 gives 8000000 * 1. In the last
    // case the added second no longer fits 32 bits, so the calculation needs a wider type.
    const struct {
        std::int32_t pre, bitrate;
        std::int64_t cap;
    } caps[] = {
        {5, 2000000, 12000000},               // eight times 2 Mbit/s over 6 s, as bytes
        {0, 0, kRingMemoryFloor},             // no bit rate configured: 4 Mbit/s, then the floor
        {5, 0, 24000000},                     //
        {-3, 8000000, 8000000},               // a negative pre-record time counts as none
        {30, 100000000, kRingMemoryCeiling},  // never above the ceiling
        {INT32_MAX, INT32_MAX, kRingMemoryCeiling},
    };
    for (const auto& c : caps) EXPECT_EQ(RingMemoryCap(c.pre, c.bitrate), c.cap) << c.pre << " s, " << c.bitrate;

    const struct {
        const char* what;
        bool video;
        std::int32_t bitrate;
    } streams[] = {{"video at 1 Mbit/s", true, 1000000}, {"video of no bit rate", true, 0}, {"audio", false, 0}};
    std::int32_t id = 300;
    for (const auto& c : streams) {
        SCOPED_TRACE(c.what);
        ++id;
        vx::test::ctrl::AddStream(*ctrl, id, false, false);
        std::int32_t r = 99;
        // Sets 5 seconds before the parameters create the rings, matching the 5 passed to
        // RingMemoryCap below.
        ctrl->BeginFile(id, nullptr, 5, 0, 0, &r);
        auto vp = VideoParamBytes();
        // The bit rate is stored little-endian at byte 272 of the video record.
        vx::PutLE32(&vp[272], static_cast<std::uint32_t>(c.bitrate));
        const auto ap = AudioParamBytes();
        ctrl->SetVideoParam(id, vp.data(), 536, &r);
        ctrl->SetAudioParam(id, ap.data(), 276, &r);
        CRingBuffer& ring = c.video ? *Entry(id).pVideoRingBuffer : *Entry(id).pAudioRingBuffer;
        // The audio cap does not depend on the stream's parameters but on the fixed
        // kRingAudioBitRate.
        const std::int64_t cap = RingMemoryCap(5, c.video ? c.bitrate : kRingAudioBitRate);
        // Large frames reach the cap quickly: with no video bit rate it is 24000000 bytes, so five
        // frames of 4194304 bytes fit and a sixth does not. They must stay within the intake caps,
        // or the calls would return -3.
        const std::vector<BYTE> frame(c.video ? 4u << 20 : kMaxAudioFrameBytes, 0x5A);
        for (int i = 0; i < 60; ++i) {
            const auto extra = ExtraBytes(1, 40.0 * i);
            if (c.video) {
                ctrl->AddVideoFrame(id, frame.data(), static_cast<std::int32_t>(frame.size()), extra.data(), 16, &r);
            } else {
                ctrl->AddAudioFrame(id, frame.data(), static_cast<std::int32_t>(frame.size()), extra.data(), 16, &r);
            }
            ASSERT_EQ(r, 0);
            // Checked after each push, since the limit has to hold at any time and not just at the
            // end. A single frame larger than the cap is still kept, hence the larger of the two
            // values.
            ASSERT_LE(ring.GetHeldBytes(), std::max<std::int64_t>(cap, static_cast<std::int64_t>(frame.size())));
        }
        // At 5 seconds the ring has more than 60 slots, so these drops come from the memory cap
        // and not from a full slot table.
        EXPECT_GT(ring.GetCapDropCount(), 0u);
        EXPECT_EQ(NewestFrameLength(ring) > 0, true) << "the newest frame is always held";
    }
}

TEST_F(IntakeTest, VideoTrailerIsCutAudioNever) {
    // Fills the last 16 bytes with four little-endian words, so size must be at least 16. The
    // second word is the same in each case.
    auto withTail = [](std::size_t size, std::uint32_t w0, std::uint32_t w2, std::uint32_t w3) {
        std::vector<BYTE> f(size, 0x55);
        BYTE* t = f.data() + size - 16;
        vx::PutLE32(t, w0);
        vx::PutLE32(t + 4, 0xDEADBEEF);
        vx::PutLE32(t + 8, w2);
        vx::PutLE32(t + 12, w3);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<BYTE> frame;
        int stored;
    };
    // A trailer is cut when the first word matches, the third is not below the fourth and the
    // frame is longer than 16 bytes. Then 100 bytes become 84 and 17 become 1, while a frame of
    // exactly 16 stays whole and is not emptied. A third word of 17 still removes 16 bytes.
    const Case cases[] = {
        {"trailer", withTail(100, 0x1A2B3C4D, 16, 16), 84},
        {"w2 above w3", withTail(100, 0x1A2B3C4D, 17, 16), 84},
        {"w2 below w3", withTail(100, 0x1A2B3C4D, 16, 17), 100},
        {"other magic", withTail(100, 0x1A2B3C4E, 16, 16), 100},
        {"frame of 16 bytes", withTail(16, 0x1A2B3C4D, 16, 16), 16},
        {"frame of 17 bytes", withTail(17, 0x1A2B3C4D, 16, 16), 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Video(kReady, c.frame), 0) << c.name;
        EXPECT_EQ(NewestFrameLength(*Entry(kReady).pVideoRingBuffer), c.stored) << c.name;
    }
    // The same bytes as in the first video case, so the kind of frame alone makes the difference.
    const auto audio = withTail(100, 0x1A2B3C4D, 16, 16);
    const auto extra = ExtraBytes(1, 0.0);
    std::int32_t r = 99;
    ctrl->AddAudioFrame(kReady, audio.data(), 100, extra.data(), 16, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(NewestFrameLength(*Entry(kReady).pAudioRingBuffer), 100);
}

// Removes streams from the middle, the front and the end of the list in turn, as each position
// needs other links repaired. The remaining ids must keep their order of registration.
TEST_F(IntakeTest, StreamListKeepsOrderAndLinksAcrossRemoval) {
    std::int32_t r = 99;
    for (std::int32_t id : {7, 3, 9}) ctrl->BeginStream(id, &r);
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{1, 2, 7, 3, 9}));
    ctrl->StopStream(3, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{1, 2, 7, 9}));
    ctrl->StopStream(1, &r);
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{2, 7, 9}));
    ctrl->StopStream(9, &r);
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{2, 7}));
    {
        CTraceCapture traces;
        // Stopping an id that is already gone fails with -1 and writes no trace.
        ctrl->StopStream(3, &r);
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(traces.Messages().empty());
    }
    // A removed id is unknown, and registering it again gives a fresh entry.
    const auto vp = VideoParamBytes();
    ctrl->SetVideoParam(1, vp.data(), 536, &r);
    EXPECT_EQ(r, -1);
    // An unknown stream gives -2 for frames but -1 for parameters.
    EXPECT_EQ(Video(1, std::vector<BYTE>(10, 1)), -2);
    ctrl->BeginStream(1, &r);
    EXPECT_EQ(r, 0);
    // The same -2 now has another cause: the stream exists again, but its new entry has no video
    // ring. Nothing of the old parameters may come back.
    EXPECT_EQ(Video(1, std::vector<BYTE>(10, 1)), -2);
    EXPECT_EQ(Entry(1).pVideoParam, nullptr);
}

// Stop drops the streams and their parameters but not the control itself, so registering the same
// id again is enough to take frames.
TEST_F(IntakeTest, StopEmptiesTheControlWhichStaysUsable) {
    std::int32_t r = 99;
    ctrl->Begin(&r);
    EXPECT_EQ(r, 0);
    ctrl->Stop(&r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(CVexmoraCtrlTestAccess::StreamIds(*ctrl).empty());
    EXPECT_EQ(Video(kReady, std::vector<BYTE>(10, 1)), -2);
    const auto vp = VideoParamBytes();
    ctrl->SetVideoParam(kReady, vp.data(), 536, &r);
    EXPECT_EQ(r, -1);
    vx::test::ctrl::AddStream(*ctrl, kReady);
    EXPECT_EQ(Video(kReady, std::vector<BYTE>(10, 1)), 0);
}

// Each pusher must be able to find its stream and store frames while the list is being changed
// around it. No frame may fail because of the third stream.
TEST_F(IntakeTest, FramesFromSeveralHostThreadsAtOnce) {
    // Pushers on two streams while the host's thread registers, configures and removes a third.
    constexpr int kThreads = 4;
    constexpr int kFrames = 3000;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&, t] {
            // Even threads push to stream 1 and odd ones to stream 50, and the first two send
            // video. Each of the four rings thus has exactly one pusher.
            const std::int32_t id = (t % 2 == 0) ? kReady : 50;
            std::vector<BYTE> frame(static_cast<std::size_t>(100 + t * 10), static_cast<BYTE>(t));
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kFrames; ++i) {
                // Frames are 40 ms apart with a key frame at every 25th, one a second.
                const auto extra = ExtraBytes(i % 25 == 0 ? 1u : 0u, i * 40.0);
                std::int32_t r = 99;
                if (t < 2) {
                    ctrl->AddVideoFrame(id, frame.data(), static_cast<std::int32_t>(frame.size()), extra.data(), 16,
                                        &r);
                } else {
                    ctrl->AddAudioFrame(id, frame.data(), static_cast<std::int32_t>(frame.size()), extra.data(), 16,
                                        &r);
                }
                if (r != 0) failures.fetch_add(1);
            }
        });
    }
    vx::test::ctrl::AddStream(*ctrl, 50);
    go.store(true);
    // Two hundred rounds of adding and removing stream 60 keep the list changing while the pushers
    // look up theirs.
    for (int i = 0; i < 200; ++i) {
        vx::test::ctrl::AddStream(*ctrl, 60);
        std::int32_t r = 99;
        ctrl->StopStream(60, &r);
        ASSERT_EQ(r, 0);
    }
    // The counter is final once the threads are joined, and they must be finished before the
    // locals they refer to go out of scope.
    for (auto& t : pushers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CVexmoraCtrlTestAccess::StreamIds(*ctrl), (std::vector<std::int32_t>{kReady, kRegistered, 50}));
}

}  // namespace
