// Helpers shared by the ring buffer tests: trace capture and recognisable frame contents.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tests/support/TraceCapture.h"

using vx::test::CTraceCapture;

class CRingBuffer;

// Bytes of frame number seq: every byte depends on seq and its offset, so cut or mixed-up copies show.
std::vector<BYTE> FrameBytes(std::uint32_t seq, int length);
// True when bytes[0, length) are the first length bytes of frame seq.
bool IsFrame(const BYTE* bytes, int length, std::uint32_t seq);
// One frame as a reader got it.
struct CReadFrame {
    int result;
    int keyframe;
    double time;
    std::vector<BYTE> bytes;
};
// Reads while PeekFrameTime says a frame waits, into a buffer of bufsize bytes.
std::vector<CReadFrame> Drain(CRingBuffer& ring, std::uint32_t dwReader, int bufsize = 8192);
// The time stamps of Drain's frames.
std::vector<double> DrainTimes(CRingBuffer& ring, std::uint32_t dwReader);

// Writes frame seq with the given length, flag and time; returns Write's result.
int WriteFrame(CRingBuffer& ring, std::uint32_t seq, int length, int keyframe, double time);
