// The writer's side: slot reuse, overwriting readers that fall a whole ring behind, refused input.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ringbuffer/RingBuffer.h"
#include "tests/ringbuffer/test_ring_util.h"

namespace {

using Times = std::vector<double>;

// Records every slot-buffer allocation the ring asks for, and fails them while failing is set.
struct CAllocProbe {
    std::vector<int> requests;
    bool failing = false;

    static bool Ask(void* context, int bufsize) {
        auto* self = static_cast<CAllocProbe*>(context);
        self->requests.push_back(bufsize);
        return self->failing;
    }
    void Attach(CRingBuffer& ring) { ring.SetSlotAllocFailForTesting(&CAllocProbe::Ask, this); }
};

TEST(RingWrite, HoldsCapacityFramesThenReplacesTheOldest) {
    CTraceCapture traces;
    CRingBuffer ring(5);
    ASSERT_EQ(ring.GetMaxCount(), 5);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);  // keeps up
    ASSERT_EQ(ring.RegisterReader(2, 0), 2);  // never reads until the end

    for (std::uint32_t seq = 0; seq < 4; ++seq)
        ASSERT_EQ(WriteFrame(ring, seq, 100 + static_cast<int>(seq), 1, seq), 0);
    EXPECT_EQ(DrainTimes(ring, 1), (Times{0, 1, 2, 3}));
    ASSERT_EQ(WriteFrame(ring, 4, 104, 0, 4), 0);  // fills the last slot
    EXPECT_EQ(DrainTimes(ring, 1), (Times{4}));
    EXPECT_EQ(traces.Count(&ring, "CRingBuffer::Write(): overwrite"), 0);

    ASSERT_EQ(WriteFrame(ring, 5, 105, 0, 5), 0);  // replaces frame 0, which reader 2 had not read
    EXPECT_EQ(DrainTimes(ring, 1), (Times{5}));
    EXPECT_EQ(traces.Messages(&ring),
              (std::vector<std::string>{"CRingBuffer::Write(): overwrite, reader=2, new size=105, old size=100!\n"}));
    EXPECT_EQ(traces.Functions(&ring), (std::vector<std::string>{"CRingBuffer::Write"}));

    // Reader 2 lost frame 0; while it stays a whole ring behind the newest frame is not counted for it.
    const std::vector<CReadFrame> lagging = Drain(ring, 2);
    ASSERT_EQ(lagging.size(), 4u);
    for (std::size_t i = 0; i < lagging.size(); ++i) {
        const auto seq = static_cast<std::uint32_t>(i + 1);
        EXPECT_EQ(lagging[i].time, seq);
        ASSERT_EQ(lagging[i].result, 100 + static_cast<int>(seq));
        EXPECT_TRUE(IsFrame(lagging[i].bytes.data(), lagging[i].result, seq));
    }
    ASSERT_EQ(WriteFrame(ring, 6, 106, 0, 6), 0);
    EXPECT_EQ(DrainTimes(ring, 2), (Times{5}));
    EXPECT_EQ(DrainTimes(ring, 1), (Times{6}));
}

TEST(RingWrite, ReaderThatNeverReadsLosesOneFramePerWrite) {
    CTraceCapture traces;
    CRingBuffer ring(4);
    ASSERT_EQ(ring.RegisterReader(9, 0), 2);
    for (std::uint32_t seq = 0; seq < 10; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 10, 0, seq), 0);
    EXPECT_EQ(traces.Count(&ring, "CRingBuffer::Write(): overwrite, reader=9, new size=10, old size=10!\n"), 6);
    // Its count stays at capacity - 1: the three oldest buffered frames, not the newest.
    EXPECT_EQ(DrainTimes(ring, 9), (Times{6, 7, 8}));
}

TEST(RingWrite, SlotBuffersAreFittedToTheirFrame) {
    CRingBuffer ring(2);
    CAllocProbe probe;
    probe.Attach(ring);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);

    struct Step {
        int length;
        int allocation;  // the size asked for, -1 = the slot's buffer is reused
    };
    // Slots alternate: even steps go to the first slot, odd ones to the second. Buffers come in steps of 64
    // bytes; one is reused while the frame fits and leaves at most an eighth of its fitted size unused,
    // otherwise it is fitted anew.
    const Step steps[] = {
        {1500, 1536}, {0, 0},       {1536, -1},       {1, 64},        {1537, 1600},   {64, -1},         {100, 128},
        {65, 128},    {3072, 3072}, {1600, 1600},     {8192, 8192},   {8193, 8256},   {7169, 7232},     {8192, -1},
        {7168, -1},   {7200, 7232}, {160000, 160000}, {20000, 20032}, {19457, 19520}, {150000, 150016},
    };
    std::uint32_t seq = 0;
    for (const Step& step : steps) {
        probe.requests.clear();
        ASSERT_EQ(WriteFrame(ring, seq, step.length, 0, seq), 0) << "step " << seq;
        EXPECT_EQ(probe.requests, step.allocation < 0 ? std::vector<int>{} : std::vector<int>{step.allocation})
            << "step " << seq;
        const std::vector<CReadFrame> got = Drain(ring, 1, 200000);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result, step.length);
        EXPECT_TRUE(IsFrame(got[0].bytes.data(), got[0].result, seq));
        ++seq;
    }
    // A run of frames of about one size: the first slot is fitted once, the second keeps its buffer, which
    // is within an eighth of the fitted size; after that nothing is asked for.
    probe.requests.clear();
    for (int i = 0; i < 100; ++i, ++seq) ASSERT_EQ(WriteFrame(ring, seq, 140000 + i % 32, 1, seq), 0);
    EXPECT_EQ(probe.requests, (std::vector<int>{140032}));
}

// A smaller buffer that cannot be had is no reason to drop a frame that fits the buffer the slot has.
TEST(RingWrite, FailedFittingKeepsTheLargerBuffer) {
    CTraceCapture traces;
    CRingBuffer ring(2);
    CAllocProbe probe;
    probe.Attach(ring);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);
    ASSERT_EQ(WriteFrame(ring, 0, 50000, 1, 0), 0);
    ASSERT_EQ(WriteFrame(ring, 1, 50000, 1, 1), 0);
    ASSERT_EQ(Drain(ring, 1, 65536).size(), 2u);

    probe.failing = true;
    probe.requests.clear();
    ASSERT_EQ(WriteFrame(ring, 2, 3000, 1, 2), 0);  // the first slot, which holds 50000 bytes
    EXPECT_EQ(probe.requests, (std::vector<int>{3008}));
    const std::vector<CReadFrame> got = Drain(ring, 1, 65536);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, 3000);
    EXPECT_TRUE(IsFrame(got[0].bytes.data(), got[0].result, 2));
    EXPECT_EQ(traces.Count(&ring, "CRingBuffer::Write(): m_pWrite->data = NULL! new buffer failed"), 0);

    // Still failing, a frame larger than the second slot's buffer is dropped as before.
    EXPECT_EQ(WriteFrame(ring, 3, 60000, 1, 3), -1);
    EXPECT_EQ(traces.Count(&ring, "CRingBuffer::Write(): m_pWrite->data = NULL! new buffer failed"), 1);
    EXPECT_EQ(ring.PeekFrameTime(1, nullptr), 0);
}

TEST(RingWrite, FailedSlotAllocationDropsOnlyTheNewFrame) {
    CTraceCapture traces;
    CRingBuffer ring(2);
    CAllocProbe probe;
    probe.Attach(ring);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);

    probe.failing = true;
    EXPECT_EQ(WriteFrame(ring, 0, 100, 1, 0), -1);  // fresh slot
    EXPECT_EQ(traces.Messages(&ring),
              (std::vector<std::string>{"CRingBuffer::Write(): m_pWrite->data = NULL! new buffer failed!!!!!\n"}));
    EXPECT_EQ(ring.PeekFrameTime(1, nullptr), 0);

    probe.failing = false;
    ASSERT_EQ(WriteFrame(ring, 1, 100, 1, 1), 0);  // lands in the slot the failed write left free
    ASSERT_EQ(WriteFrame(ring, 2, 100, 1, 2), 0);
    probe.failing = true;
    EXPECT_EQ(WriteFrame(ring, 3, 5000, 1, 3), -1);  // frame 1's slot is too small and cannot grow
    probe.failing = false;

    // Nothing moved: frame 1 is still there and still counted, the write position did not advance.
    const std::vector<CReadFrame> got = Drain(ring, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].time, 1.0);
    EXPECT_TRUE(IsFrame(got[0].bytes.data(), got[0].result, 1));
    EXPECT_EQ(got[1].time, 2.0);
    ASSERT_EQ(WriteFrame(ring, 4, 5000, 1, 4), 0);
    const std::vector<CReadFrame> next = Drain(ring, 1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].result, 5000);
    EXPECT_TRUE(IsFrame(next[0].bytes.data(), 5000, 4));
}

TEST(RingWrite, RefusesBadFramesWithoutTouchingTheRing) {
    const BYTE one = 0x5A;
    struct Case {
        const BYTE* data;
        int length;
    };
    const Case cases[] = {{&one, -1}, {&one, INT_MIN}, {nullptr, 10}, {&one, INT_MAX}, {&one, INT_MAX - 62}};
    for (const Case& c : cases) {
        CTraceCapture traces;
        CRingBuffer ring(3);
        CAllocProbe probe;
        probe.Attach(ring);
        ASSERT_EQ(ring.RegisterReader(1, 0), 2);
        EXPECT_EQ(ring.Write(c.data, c.length, 1, 5.0), -1) << c.length;
        EXPECT_EQ(traces.Messages(&ring), (std::vector<std::string>{"CRingBuffer::Write(): refused frame, length=" +
                                                                    std::to_string(c.length) + "\n"}));
        EXPECT_TRUE(probe.requests.empty());
        EXPECT_EQ(ring.PeekFrameTime(1, nullptr), 0);
        // The next good frame takes the first slot as if nothing had happened.
        ASSERT_EQ(WriteFrame(ring, 7, 50, 1, 7), 0);
        EXPECT_EQ(DrainTimes(ring, 1), (Times{7}));
    }
}

TEST(RingWrite, NullDataWithZeroLengthIsAnEmptyFrame) {
    CRingBuffer ring(3);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);
    ASSERT_EQ(ring.Write(nullptr, 0, 1, 42.0), 0);
    BYTE buffer[4] = {1, 2, 3, 4};
    int flag = -1;
    double time = -1.0;
    ASSERT_EQ(ring.PeekFrameTime(1, &time), 1);
    EXPECT_EQ(time, 42.0);
    EXPECT_EQ(ring.Read(1, buffer, 4, &flag, &time), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ring.PeekFrameTime(1, nullptr), 0);  // the empty frame was consumed
    EXPECT_EQ(buffer[0], 1);
}

TEST(RingWrite, CapacityBelowOneGivesABufferThatStoresNothing) {
    for (const int capacity : {0, -1, INT_MIN}) {
        CTraceCapture traces;
        CRingBuffer ring(capacity);
        EXPECT_EQ(
            traces.Messages(&ring),
            (std::vector<std::string>{"CRingBuffer::CRingBuffer(): bad capacity=" + std::to_string(capacity) + "\n"}));
        EXPECT_EQ(ring.GetMaxCount(), 0);
        EXPECT_EQ(WriteFrame(ring, 1, 10, 1, 1), -1);
        EXPECT_EQ(ring.RegisterReader(3, 0), 2);
        EXPECT_EQ(ring.FindKeyFrame(3, 0), -1);
        double time = -1.0;
        BYTE buffer[16];
        EXPECT_EQ(ring.PeekFrameTime(3, &time), 0);
        EXPECT_EQ(ring.Read(3, buffer, 16, nullptr, nullptr), 0);
        EXPECT_EQ(ring.UnregisterReader(3), 1);
    }
}

TEST(RingWrite, SingleSlotRingHoldsItsOneFrame) {
    CRingBuffer ring(1);
    ASSERT_EQ(WriteFrame(ring, 0, 30, 1, 0), 0);
    ASSERT_EQ(WriteFrame(ring, 1, 30, 1, 1), 0);
    ASSERT_EQ(ring.RegisterReader(4, 0), 1);
    const std::vector<CReadFrame> got = Drain(ring, 4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].time, 1.0);
    EXPECT_TRUE(IsFrame(got[0].bytes.data(), got[0].result, 1));
}

}  // namespace

namespace {

// With a memory cap the ring holds no more frame bytes than the cap, whatever the frames' sizes: the oldest
// frames no reader still has to read go beyond it, frames a reader has still to read only beyond the cap for
// unread frames; the newest always stays.
TEST(RingWrite, AMemoryCapDropsTheOldestFramesBeyondIt) {
    struct Case {
        const char* what;
        int frames;        // written, 1024 bytes each (one slot buffer of 1024), one a time unit apart
        std::int64_t cap;  // bytes
        std::int64_t unreadCap;
        bool readAsWritten;  // reader 1 reads every frame right after it is written; else it never reads
        int held;            // frames held at the end
        Times read;          // what reader 1 reads at the end (after reading as it went, if it did)
        std::uint32_t dropped;
        std::size_t reach;  // frames a new reader asking for more than is buffered gets
    };
    const Case cases[] = {
        {"no cap: the ring's slots alone bound it",
         40,
         0,
         0,
         false,
         15,
         {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38},
         0,
         14},
        {"below the cap nothing goes", 10, 16 * 1024, 16 * 1024, false, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 1},
        {"a reader that keeps up loses nothing", 40, 4 * 1024, 4 * 1024, true, 4, {}, 36, 4},
        {"a reader that falls behind loses its oldest unread beyond the cap for them",
         40,
         4 * 1024,
         4 * 1024,
         false,
         4,
         {36, 37, 38, 39},
         36,
         4},
        {"a reader that falls behind keeps its unread frames up to the cap for them",
         40,
         4 * 1024,
         20 * 1024,
         false,
         15,
         {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38},
         0,
         14},
        {"a cap below one frame keeps the newest", 5, 100, 100, false, 1, {4}, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTraceCapture traces;
        CRingBuffer ring(15);
        ring.SetMemoryCap(c.cap, c.unreadCap);
        ASSERT_EQ(ring.RegisterReader(1, 0), 2);
        Times readAlong;
        for (int seq = 0; seq < c.frames; ++seq) {
            ASSERT_EQ(WriteFrame(ring, static_cast<std::uint32_t>(seq), 1024, 1, seq), 0);
            EXPECT_LE(ring.GetHeldBytes(), std::max<std::int64_t>(c.cap > 0 ? c.unreadCap : INT_MAX, 1024));
            if (c.readAsWritten) {
                const Times got = DrainTimes(ring, 1);
                readAlong.insert(readAlong.end(), got.begin(), got.end());
            }
        }
        EXPECT_EQ(ring.GetHeldBytes(), c.held * 1024);
        EXPECT_EQ(ring.GetCapDropCount(), c.dropped);
        if (c.readAsWritten) {
            Times all;
            for (int seq = 0; seq < c.frames; ++seq) all.push_back(seq);
            EXPECT_EQ(readAlong, all);
        }
        const std::vector<CReadFrame> got = Drain(ring, 1);
        Times times;
        for (const CReadFrame& f : got) {
            times.push_back(f.time);
            EXPECT_TRUE(IsFrame(f.bytes.data(), f.result, static_cast<std::uint32_t>(f.time)));
        }
        EXPECT_EQ(times, c.read);
        // One trace for the whole run of dropping writes.
        EXPECT_EQ(traces.Count(&ring, "CRingBuffer::Write(): above the memory cap"), c.dropped > 0 ? 1 : 0);
        // A new reader asking for more than is buffered starts at the oldest key frame still held, as it does
        // in a full ring (whose write slot it never reaches); in a ring not yet full, at the newest.
        ASSERT_EQ(ring.RegisterReader(2, 1000), 1);
        EXPECT_EQ(DrainTimes(ring, 2).size(), c.reach);
    }
}

}  // namespace
