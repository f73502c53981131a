// Slots of a stream's ring buffers, sized by its pre-record seconds when the buffers are created. A host
// that must know how far back a stream can reach asks the same rule.
#pragma once

#include <cstdint>

// Slots of the video ring (at 25 frames a second) for framesPerSecond instead, at least 25: as far back
// in time as the video ring reaches; 0 when out of range (a pre-record time far below zero or so large that
// the count would not fit).
inline int AudioRingCapacity(std::int32_t preRecTime, std::int32_t framesPerSecond) {
    const std::int64_t pre = preRecTime;
    // Beyond the pre-record seconds: two more seconds, since a recording starts at the key frame at or
    // before pre + 1 seconds back, which lies up to a key-frame interval earlier still; and for a stream
    // that pre-records, 30 slots (over a second at 25 frames a second) of headroom for the frames that
    // keep arriving while a new recording registers its reader and walks back, so that they do not
    // overwrite the oldest frames it is about to read.
    const std::int64_t extra = pre > 0 ? 30 : 0;
    const std::int64_t video = (pre + 2) * 25 + extra;
    if (video < 1) return 0;
    const std::int64_t factor = framesPerSecond > 25 ? (static_cast<std::int64_t>(framesPerSecond) + 24) / 25 : 1;
    const std::int64_t slots = video * factor;
    if (slots > INT32_MAX) return 0;
    return static_cast<int>(slots);
}

// Slots for a ring buffer created now, from the stream's pre-record seconds; 0 when they are out of range
// (a pre-record time far below zero or so large that the count would not fit). Each file's audio starts
// at the audio frame at or just before its first video frame, so the audio ring reaches back as far as the
// video ring: for up to 50 audio frames a second (G.711 frames of 20 ms, AAC up to 51.2 kHz) twice its
// slots.
inline int RingCapacity(std::int32_t preRecTime, bool video) { return AudioRingCapacity(preRecTime, video ? 25 : 50); }

// The most bytes a stream's ring may hold (CRingBuffer::SetMemoryCap) of frames no recording still has to
// read: eight times what bitsPerSecond brings in the pre-record time and one second more, so that key frames
// and bursts far above the rate fit, at least kRingMemoryFloor and at most kRingMemoryCeiling. The slot count
// alone does not bound a ring: a source of frames of the largest size would have it hold a whole ring of
// them (105 slots of 15 MiB are 1.5 GiB). A bit rate that is not configured (0 or below) counts as
// kRingUnknownBitRate. Frames a recording has still to read (its record thread is behind) may take up to
// kRingMemoryCeiling, never more.
constexpr std::int64_t kRingMemoryFloor = std::int64_t{4} << 20;
constexpr std::int64_t kRingMemoryCeiling = std::int64_t{256} << 20;
constexpr std::int32_t kRingUnknownBitRate = 4000000;
// What an audio ring is sized for: above the highest rate of AAC that a camera sends.
constexpr std::int32_t kRingAudioBitRate = 512000;

inline std::int64_t RingMemoryCap(std::int32_t preRecTime, std::int32_t bitsPerSecond) {
    const std::int64_t rate = bitsPerSecond > 0 ? bitsPerSecond : kRingUnknownBitRate;
    const std::int64_t seconds = (preRecTime > 0 ? static_cast<std::int64_t>(preRecTime) : 0) + 1;
    // Eight times the rate in bytes a second is the rate in bits a second, read as bytes.
    const std::int64_t cap = rate * seconds;
    if (cap < kRingMemoryFloor) return kRingMemoryFloor;
    return cap > kRingMemoryCeiling ? kRingMemoryCeiling : cap;
}
