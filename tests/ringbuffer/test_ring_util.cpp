#include "tests/ringbuffer/test_ring_util.h"

#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

// The shifted term separates numbers 256 apart: at offset 0, frame 0 gives 0 and frame 256 gives
// 1, though 256 * 131 is 0 modulo 256.
static BYTE ByteOf(std::uint32_t seq, int offset) {
    return static_cast<BYTE>((seq * 131u + static_cast<std::uint32_t>(offset) * 7u + (seq >> 8)) & 0xFFu);
}

std::vector<BYTE> FrameBytes(std::uint32_t seq, int length) {
    std::vector<BYTE> bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = ByteOf(seq, i);
    return bytes;
}

bool IsFrame(const BYTE* bytes, int length, std::uint32_t seq) {
    for (int i = 0; i < length; ++i)
        if (bytes[i] != ByteOf(seq, i)) return false;
    return true;
}

// The length must not be negative: the cast in FrameBytes would turn it into a huge size.
int WriteFrame(CRingBuffer& ring, std::uint32_t seq, int length, int keyframe, double time) {
    const std::vector<BYTE> bytes = FrameBytes(seq, length);
    return ring.Write(bytes.data(), length, keyframe, time);
}

std::vector<CReadFrame> Drain(CRingBuffer& ring, std::uint32_t dwReader, int bufsize) {
    std::vector<CReadFrame> frames;
    std::vector<BYTE> buffer(static_cast<std::size_t>(bufsize));
    double peeked = 0.0;
    while (ring.PeekFrameTime(dwReader, &peeked) == 1) {
        // The placeholders show when Read leaves a field unset; an untouched time of -1 also fails
        // the comparison with the peeked one.
        CReadFrame f{-2, -2, -1.0, {}};
        f.result = ring.Read(dwReader, buffer.data(), bufsize, &f.keyframe, &f.time);
        if (f.result > 0) f.bytes.assign(buffer.begin(), buffer.begin() + f.result);
        if (f.time != peeked) f.result = -3;  // Peek promised another frame than Read handed out
        frames.push_back(std::move(f));
        if (frames.size() > 100000) break;  // a reader that never runs dry is a fault, not a hang
    }
    return frames;
}

std::vector<double> DrainTimes(CRingBuffer& ring, std::uint32_t dwReader) {
    std::vector<double> times;
    for (const CReadFrame& f : Drain(ring, dwReader)) times.push_back(f.time);
    return times;
}
