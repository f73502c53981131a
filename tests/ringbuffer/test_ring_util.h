// Helpers shared by the ring buffer tests: trace capture and recognisable frame contents.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"

class CRingBuffer;

// Collects every trace message while it lives; safe for traces from several threads.
class CTraceCapture {
public:
    CTraceCapture();
    ~CTraceCapture();
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    // Messages traced with the given object since the last Clear, in order.
    std::vector<std::string> Messages(const void* object) const;
    // The functions those messages were traced under, in the same order.
    std::vector<std::string> Functions(const void* object) const;
    // How many messages with the object start with prefix.
    int Count(const void* object, const std::string& prefix) const;
    void Clear();

private:
    struct Entry {
        std::string function;
        const void* object;
        std::string message;
    };
    static void OnTrace(void* context, const char* function, const void* object, const char* message);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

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
