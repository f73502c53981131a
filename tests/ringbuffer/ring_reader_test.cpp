// The readers' side: registration, the key-frame walk and its ends, peeking and cut reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ringbuffer/RingBuffer.h"
#include "tests/ringbuffer/test_ring_util.h"

namespace {

using Strings = std::vector<std::string>;
using Times = std::vector<double>;

int StreamLength(std::uint32_t seq) { return 200 + static_cast<int>(seq % 50); }

// A camera-like stream: frame seq at seq * 40 ms, a key frame every 25 frames.
void WriteStream(CRingBuffer& ring, std::uint32_t frames) {
    for (std::uint32_t seq = 0; seq < frames; ++seq)
        ASSERT_EQ(WriteFrame(ring, seq, StreamLength(seq), seq % 25 == 0 ? 1 : 0, seq * 40.0), 0);
}

// Checks that the reader stands on frame first of WriteStream with exactly count frames to read.
void ExpectPlacedOn(CRingBuffer& ring, std::uint32_t reader, std::uint32_t first, std::size_t count) {
    const std::vector<CReadFrame> got = Drain(ring, reader);
    ASSERT_EQ(got.size(), count) << "reader " << reader;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto seq = first + static_cast<std::uint32_t>(i);
        ASSERT_EQ(got[i].time, seq * 40.0) << "reader " << reader;
        ASSERT_EQ(got[i].result, StreamLength(seq));
        ASSERT_TRUE(IsFrame(got[i].bytes.data(), got[i].result, seq));
    }
    if (count > 0) {
        EXPECT_EQ(got[0].keyframe, 1);
    }
}

struct WalkCase {
    const char* name;
    int capacity;
    std::uint32_t frames;
    int seconds;
    std::uint32_t first;  // the key frame the reader is placed on
    std::size_t count;    // frames from it to the newest, both included
    Strings registerTraces;
    Strings findTraces;
};

const std::string kRegFull =
    "CRingBuffer::RegisterReader():Found finish in the write buffer.Not found last preseconds I frame. pre_seconds=";
const std::string kFindFull =
    "CRingBuffer::FindKeyFrame():Found finish in the write buffer.Not found last preseconds I frame. pre_seconds=";

const WalkCase kWalkCases[] = {
    // Newest at 9960 ms: the newest key frame more than 3 s older is frame 150 (6000 ms).
    {"found",
     300,
     250,
     3,
     150,
     100,
     {"found last preseonds I frame, length = 200, time = 6000.000000\n"},
     {"found last preseonds I frame,dwReader = 12, length = 200, time = 6000.000000\n"}},
    // Frame 175 is exactly 3 s before the newest (10000 ms) and does not pass.
    {"exactly s back is too new",
     300,
     251,
     3,
     150,
     101,
     {"found last preseonds I frame, length = 200, time = 6000.000000\n"},
     {"found last preseonds I frame,dwReader = 12, length = 200, time = 6000.000000\n"}},
    // With s = 0 the newest frame, a key frame itself, does not pass; the one before it does.
    {"s zero skips a newest key frame",
     300,
     226,
     0,
     200,
     26,
     {"found last preseonds I frame, length = 200, time = 8000.000000\n"},
     {"found last preseonds I frame,dwReader = 12, length = 200, time = 8000.000000\n"}},
    // Not full, nothing old enough: the walk ends on the empty slot, the newest key frame is taken.
    {"short with key frame",
     300,
     250,
     20,
     225,
     25,
     {"found last I frame, length = 225, time = 9000.000000\n"},
     {"found last I frame,dwReader = 12, length = 225, time = 9000.000000\n"}},
    // Full, nothing old enough: the oldest key frame among the 99 newest frames (151..249) is taken.
    {"full with key frame",
     100,
     250,
     20,
     175,
     75,
     {kRegFull + "20", "CRingBuffer::RegisterReader():use the last find keyframe, length = 225, time = 7000.000000\n"},
     {kFindFull + "20", "CRingBuffer::FindKeyFrame():use the last find keyframe, length = 225, time = 7000.000000\n"}},
    {"found in a full ring",
     100,
     250,
     1,
     200,
     50,
     {"found last preseonds I frame, length = 200, time = 8000.000000\n"},
     {"found last preseonds I frame,dwReader = 12, length = 200, time = 8000.000000\n"}},
    // Frame 75 is the oldest frame the walk may visit (capacity - 1 = 25 slots back).
    {"oldest visitable slot",
     26,
     100,
     20,
     75,
     25,
     {kRegFull + "20", "CRingBuffer::RegisterReader():use the last find keyframe, length = 225, time = 3000.000000\n"},
     {kFindFull + "20", "CRingBuffer::FindKeyFrame():use the last find keyframe, length = 225, time = 3000.000000\n"}},
};

TEST(RingReader, KeyFrameWalkPlacesReaders) {
    for (const WalkCase& c : kWalkCases) {
        SCOPED_TRACE(c.name);
        CTraceCapture traces;
        CRingBuffer ring(c.capacity);
        ASSERT_EQ(ring.RegisterReader(12, 0), 2);  // registered early; FindKeyFrame moves it
        WriteStream(ring, c.frames);
        traces.Clear();

        ASSERT_EQ(ring.RegisterReader(11, c.seconds), 1);
        EXPECT_EQ(traces.Messages(&ring), c.registerTraces);
        traces.Clear();
        ASSERT_EQ(ring.FindKeyFrame(12, c.seconds), 1);
        EXPECT_EQ(traces.Messages(&ring), c.findTraces);
        traces.Clear();

        ExpectPlacedOn(ring, 11, c.first, c.count);
        ExpectPlacedOn(ring, 12, c.first, c.count);
        // Placed readers follow the stream from there on.
        ASSERT_EQ(WriteFrame(ring, c.frames, StreamLength(c.frames), 0, c.frames * 40.0), 0);
        EXPECT_EQ(DrainTimes(ring, 11), (Times{c.frames * 40.0}));
        EXPECT_EQ(DrainTimes(ring, 12), (Times{c.frames * 40.0}));
        EXPECT_EQ(traces.Count(&ring, "CRingBuffer::Write(): overwrite"), 0);
    }
}

TEST(RingReader, KeyFrameWalkFunctionsNamedInTraces) {
    CTraceCapture traces;
    CRingBuffer ring(300);
    WriteStream(ring, 250);
    traces.Clear();
    ASSERT_EQ(ring.RegisterReader(1, 3), 1);
    ASSERT_EQ(ring.FindKeyFrame(1, 3), 1);
    EXPECT_EQ(traces.Functions(&ring), (Strings{"CRingBuffer::RegisterReader", "CRingBuffer::FindKeyFrame"}));
}

TEST(RingReader, EmptyBufferWaitsForTheNextFrame) {
    CTraceCapture traces;
    CRingBuffer ring(10);
    EXPECT_EQ(ring.RegisterReader(7, 5), 2);
    EXPECT_TRUE(traces.Messages(&ring).empty());
    EXPECT_EQ(ring.FindKeyFrame(7, 5), -1);
    EXPECT_EQ(traces.Messages(&ring), (Strings{"CRingBuffer::FindKeyFrame(): Out while, while nCount=0",
                                               "not found I frame, dwReader = 7,type 1\r\n"}));
    double time = -1.0;
    EXPECT_EQ(ring.PeekFrameTime(7, &time), 0);
    EXPECT_EQ(time, -1.0);
    ASSERT_EQ(WriteFrame(ring, 3, 64, 0, 120.0), 0);
    EXPECT_EQ(ring.PeekFrameTime(7, &time), 1);
    EXPECT_EQ(time, 120.0);
    EXPECT_EQ(ring.PeekFrameTime(7, &time), 1);  // peeking moves nothing
    EXPECT_EQ(DrainTimes(ring, 7), (Times{120.0}));
}

TEST(RingReader, NoKeyFrameInAFullRing) {
    CTraceCapture traces;
    CRingBuffer ring(10);
    // Flag 2 is stored but is not a key frame.
    for (std::uint32_t seq = 0; seq < 20; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 32, 2, seq), 0);
    traces.Clear();

    EXPECT_EQ(ring.RegisterReader(5, 1), 2);
    EXPECT_EQ(traces.Messages(&ring), (Strings{kRegFull + "1"}));
    EXPECT_TRUE(DrainTimes(ring, 5).empty());  // a fresh entry: first slot, nothing counted
    traces.Clear();

    EXPECT_EQ(ring.FindKeyFrame(5, 1), -1);
    EXPECT_EQ(traces.Messages(&ring),
              (Strings{kFindFull + "1", "CRingBuffer::FindKeyFrame(): Out while, while nCount=9",
                       "not found I frame, dwReader = 5,type 1\r\n"}));
    EXPECT_EQ(ring.PeekFrameTime(5, nullptr), 0);
    ASSERT_EQ(WriteFrame(ring, 20, 32, 2, 20), 0);
    const std::vector<CReadFrame> got = Drain(ring, 5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].time, 20.0);
    EXPECT_EQ(got[0].keyframe, 2);
}

TEST(RingReader, NoKeyFrameBeforeTheBufferedDataEnds) {
    CTraceCapture traces;
    CRingBuffer ring(10);
    for (std::uint32_t seq = 0; seq < 3; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 32, 0, seq), 0);
    traces.Clear();
    EXPECT_EQ(ring.RegisterReader(5, 0), 2);
    EXPECT_TRUE(traces.Messages(&ring).empty());
    EXPECT_EQ(ring.FindKeyFrame(5, 0), -1);
    EXPECT_EQ(traces.Messages(&ring), (Strings{"CRingBuffer::FindKeyFrame(): Find error, pItem->datasize<=0",
                                               "CRingBuffer::FindKeyFrame(): Out while, while nCount=3",
                                               "not found I frame, dwReader = 5,type 1\r\n"}));
}

TEST(RingReader, ZeroLengthFrameEndsEveryWalk) {
    CTraceCapture traces;
    CRingBuffer ring(20);
    // key, delta, empty, key, delta, delta
    const int lengths[] = {100, 100, 0, 100, 100, 100};
    const int flags[] = {1, 0, 1, 1, 0, 0};
    for (std::uint32_t seq = 0; seq < 6; ++seq)
        ASSERT_EQ(WriteFrame(ring, seq, lengths[seq], flags[seq], seq * 1000.0), 0);
    traces.Clear();

    // Frame 0 lies far enough back but the walk stops at the empty frame: the newest key frame is taken.
    ASSERT_EQ(ring.RegisterReader(1, 4), 1);
    EXPECT_EQ(traces.Messages(&ring), (Strings{"found last I frame, length = 100, time = 3000.000000\n"}));
    EXPECT_EQ(DrainTimes(ring, 1), (Times{3000.0, 4000.0, 5000.0}));

    // Two delta frames after the empty one: nothing to start on.
    CRingBuffer ring2(20);
    for (std::uint32_t seq = 0; seq < 5; ++seq) {
        const int len = seq == 2 ? 0 : 100;
        ASSERT_EQ(WriteFrame(ring2, seq, len, seq == 0 ? 1 : 0, seq * 1000.0), 0);
    }
    traces.Clear();
    ASSERT_EQ(ring2.RegisterReader(1, 0), 2);
    ASSERT_EQ(ring2.FindKeyFrame(1, 0), -1);
    EXPECT_EQ(traces.Messages(&ring2), (Strings{"CRingBuffer::FindKeyFrame(): Find error, pItem->datasize<=0",
                                                "CRingBuffer::FindKeyFrame(): Out while, while nCount=2",
                                                "not found I frame, dwReader = 1,type 1\r\n"}));

    // A reader reading across the empty frame gets it as a frame of no bytes.
    CRingBuffer ring3(5);
    ASSERT_EQ(ring3.RegisterReader(2, 0), 2);
    ASSERT_EQ(WriteFrame(ring3, 0, 10, 1, 1.0), 0);
    ASSERT_EQ(WriteFrame(ring3, 1, 0, 1, 2.0), 0);
    ASSERT_EQ(WriteFrame(ring3, 2, 10, 1, 3.0), 0);
    const std::vector<CReadFrame> got = Drain(ring3, 2);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].result, 0);
    EXPECT_EQ(got[1].time, 2.0);
    EXPECT_EQ(got[2].time, 3.0);
}

TEST(RingReader, SixReadersAtMost) {
    CRingBuffer ring(10);
    WriteStream(ring, 5);
    for (std::uint32_t id = 1; id <= 6; ++id) ASSERT_EQ(ring.RegisterReader(id, 0), 1) << id;
    EXPECT_EQ(ring.RegisterReader(7, 0), 0);
    EXPECT_EQ(ring.UnregisterReader(0), 0);  // no free entry to match
    EXPECT_EQ(ring.RegisterReader(7, 0), 0);
    EXPECT_EQ(ring.UnregisterReader(3), 1);
    EXPECT_EQ(ring.UnregisterReader(3), 0);
    EXPECT_EQ(ring.RegisterReader(7, 0), 1);
    EXPECT_EQ(ring.RegisterReader(8, 0), 0);

    // Id 0 matches the first free entry and changes nothing for the registered readers.
    EXPECT_EQ(ring.UnregisterReader(6), 1);
    EXPECT_EQ(ring.UnregisterReader(0), 1);
    for (const std::uint32_t id : {1u, 2u, 4u, 5u, 7u}) ExpectPlacedOn(ring, id, 0, 5);
    EXPECT_EQ(ring.RegisterReader(8, 0), 1);
}

TEST(RingReader, SecondRegistrationKeepsThePosition) {
    CTraceCapture traces;
    CRingBuffer ring(100);
    WriteStream(ring, 60);
    ASSERT_EQ(ring.RegisterReader(5, 0), 1);  // frame 50
    traces.Clear();
    EXPECT_EQ(ring.RegisterReader(5, 1), 1);  // would be frame 25
    EXPECT_EQ(traces.Messages(&ring),
              (Strings{"CRingBuffer::RegisterReader(5) call more than onece!!!!!!!!!!!!!!!!!!"}));
    ExpectPlacedOn(ring, 5, 50, 10);
}

TEST(RingReader, FreedEntryHandsBackItsPositionWithoutAKeyFrame) {
    CRingBuffer ring(10);
    for (std::uint32_t seq = 0; seq < 5; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 20, 0, seq), 0);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);
    ASSERT_EQ(ring.FindKeyFrame(1, 0), -1);  // waits at the write slot
    for (std::uint32_t seq = 5; seq < 8; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 20, 0, seq), 0);
    BYTE buffer[64];
    ASSERT_EQ(ring.Read(1, buffer, 64, nullptr, nullptr), 20);  // frame 5
    ASSERT_EQ(ring.UnregisterReader(1), 1);

    // Writes do not update the free entry: the next reader gets frame 6 with the old count of 2.
    for (std::uint32_t seq = 8; seq < 10; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 20, 0, seq), 0);
    ASSERT_EQ(ring.RegisterReader(2, 0), 2);
    EXPECT_EQ(DrainTimes(ring, 2), (Times{6, 7}));
    // FindKeyFrame puts it back in step.
    ASSERT_EQ(ring.FindKeyFrame(2, 0), -1);
    ASSERT_EQ(WriteFrame(ring, 10, 20, 0, 10), 0);
    EXPECT_EQ(DrainTimes(ring, 2), (Times{10}));
}

TEST(RingReader, UnknownAndZeroIds) {
    CTraceCapture traces;
    CRingBuffer ring(10);
    WriteStream(ring, 5);
    traces.Clear();
    EXPECT_EQ(ring.RegisterReader(0, 0), 0);
    EXPECT_EQ(ring.FindKeyFrame(0, 0), 0);
    EXPECT_EQ(ring.FindKeyFrame(9, 0), 0);
    EXPECT_EQ(traces.Messages(&ring), (Strings{"bad reader=0\n", "bad reader=0\n", "not found dwReader = 9\r\n"}));
    EXPECT_EQ(traces.Functions(&ring),
              (Strings{"CRingBuffer::RegisterReader", "CRingBuffer::FindKeyFrame", "CRingBuffer::FindKeyFrame"}));
    BYTE buffer[512];
    double time = -1.0;
    EXPECT_EQ(ring.PeekFrameTime(9, &time), 0);
    EXPECT_EQ(ring.Read(9, buffer, 512, nullptr, &time), 0);
    EXPECT_EQ(ring.UnregisterReader(9), 0);
    EXPECT_EQ(time, -1.0);
}

TEST(RingReader, LongFrameIsCutAndTheReaderMovesOn) {
    CTraceCapture traces;
    CRingBuffer ring(10);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);
    ASSERT_EQ(WriteFrame(ring, 0, 1500, 1, 10.0), 0);
    ASSERT_EQ(WriteFrame(ring, 1, 700, 0, 50.0), 0);
    traces.Clear();

    std::vector<BYTE> buffer(1001, 0xEE);
    int flag = -1;
    double time = -1.0;
    ASSERT_EQ(ring.Read(1, buffer.data(), 1000, &flag, &time), 1000);
    EXPECT_TRUE(IsFrame(buffer.data(), 1000, 0));
    EXPECT_EQ(buffer[1000], 0xEE);  // nothing beyond the given size
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(time, 10.0);
    EXPECT_EQ(traces.Messages(&ring), (Strings{"CRingBuffer::Read clip buffer,input=1500<src=1000\r\n"}));
    EXPECT_EQ(traces.Functions(&ring), (Strings{"CRingBuffer::Read"}));

    ASSERT_EQ(ring.Read(1, buffer.data(), 1000, &flag, &time), 700);
    EXPECT_TRUE(IsFrame(buffer.data(), 700, 1));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(time, 50.0);
    EXPECT_EQ(ring.Read(1, buffer.data(), 1000, &flag, &time), 0);
}

TEST(RingReader, ReadRefusesABadDestination) {
    CRingBuffer ring(10);
    ASSERT_EQ(ring.RegisterReader(1, 0), 2);
    ASSERT_EQ(WriteFrame(ring, 0, 100, 1, 10.0), 0);
    BYTE buffer[8];
    EXPECT_EQ(ring.Read(1, buffer, -1, nullptr, nullptr), -1);
    EXPECT_EQ(ring.Read(1, nullptr, 8, nullptr, nullptr), -1);
    EXPECT_EQ(ring.PeekFrameTime(1, nullptr), 1);
    // Nothing moved; a zero-sized destination takes the frame and drops its bytes.
    EXPECT_EQ(ring.Read(1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ring.PeekFrameTime(1, nullptr), 0);
}

}  // namespace

// A second stream starts where the first does: the reader goes to the newest frame at or before a time.
TEST(RingReader, FrameAtTimePlacesOnTheFrameAtOrJustBefore) {
    struct Case {
        const char* name;
        int capacity;
        std::uint32_t frames;  // 40 ms apart from 0 ms
        double time;
        int result;
        std::uint32_t first;  // frame the reader stands on
    } cases[] = {
        {"between two frames", 300, 100, 1234.0, 1, 30},  // 1200 ms
        {"exactly on a frame", 300, 100, 1240.0, 1, 31},
        {"after the newest", 300, 100, 9000.0, 1, 99},
        {"before every frame: the oldest", 300, 100, -5.0, 1, 0},
        {"full ring, before every frame: the oldest visited", 50, 100, 0.0, 1, 51},
        {"nothing buffered", 50, 0, 100.0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRingBuffer ring(c.capacity);
        for (std::uint32_t seq = 0; seq < c.frames; ++seq) ASSERT_EQ(WriteFrame(ring, seq, 100, 1, seq * 40.0), 0);
        ASSERT_GE(ring.RegisterReader(7, 0), 1);
        EXPECT_EQ(ring.FindFrameAtTime(7, c.time), c.result);
        const std::vector<CReadFrame> got = Drain(ring, 7);
        if (c.result < 0) {
            EXPECT_TRUE(got.empty());
            ASSERT_EQ(WriteFrame(ring, 500, 100, 1, 20000.0), 0);  // the next frame written is the first read
            EXPECT_EQ(DrainTimes(ring, 7), Times{20000.0});
            continue;
        }
        ASSERT_EQ(got.size(), c.frames - c.first);
        EXPECT_EQ(got.front().time, c.first * 40.0);
        EXPECT_TRUE(IsFrame(got.front().bytes.data(), got.front().result, c.first));
    }
    CRingBuffer ring(10);
    EXPECT_EQ(ring.FindFrameAtTime(0, 0.0), 0);
    EXPECT_EQ(ring.FindFrameAtTime(8, 0.0), 0);  // not registered
}

// What waits can be seen whole before it is read: its length, the stamps behind it, and the length a
// cut read lost.
TEST(RingReader, PeekShowsLengthsAndStampsAhead) {
    CRingBuffer ring(10);
    ASSERT_EQ(ring.RegisterReader(3, 0), 2);
    for (std::uint32_t seq = 0; seq < 3; ++seq)
        ASSERT_EQ(WriteFrame(ring, seq, 1000 + static_cast<int>(seq), 1, seq * 40.0), 0);
    double t = -1.0;
    int length = -1;
    ASSERT_EQ(ring.PeekFrameTime(3, &t, &length), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(length, 1000);
    const struct {
        int n;
        int result;
        double time;
    } ahead[] = {{0, 1, 0.0}, {1, 1, 40.0}, {2, 1, 80.0}, {3, 0, -1.0}, {-1, 0, -1.0}};
    for (const auto& a : ahead) {
        t = -1.0;
        EXPECT_EQ(ring.PeekFrameTimeAt(3, a.n, &t), a.result) << a.n;
        EXPECT_EQ(t, a.time) << a.n;
    }
    EXPECT_EQ(ring.PeekFrameTimeAt(4, 0, &t), 0);  // not registered
    std::vector<BYTE> small(600);
    int whole = -1;
    EXPECT_EQ(ring.Read(3, small.data(), 600, nullptr, nullptr, &whole), 600);
    EXPECT_EQ(whole, 1000);
    EXPECT_EQ(ring.PeekFrameTime(3, nullptr, &length), 1);
    EXPECT_EQ(length, 1001);
}
