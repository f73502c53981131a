// The host's byte records and the stream registry entry. The control owns and fills them; record tasks
// read the parameter records of the stream they record, so they are declared at this layer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Types.h"

class CRingBuffer;
class CRecordTask;

// Video parameters of a stream: the 536-byte VideoParam buffer of SetVideoParam, parsed field by field.
struct VIDEO_PARAM {
    static constexpr std::uint32_t kSize = 536;

    char codec[256];        // offset 0: zero-terminated codec name ("H264", "H265", "MP4V" within it)
    std::int32_t width;     // 256
    std::int32_t height;    // 260
    std::int32_t reserved;  // 264: not read
    std::int32_t framerate;  // 268
    std::int32_t bitrate;    // 272
    std::uint8_t vol[256];   // 276: codec configuration bytes
    std::int32_t vol_len;    // 532: valid bytes of vol, 1 to 256, else 0

    // Reads the record from the host's kSize bytes (little-endian). codec is always terminated.
    static VIDEO_PARAM FromBytes(const BYTE* bytes);
};

// Audio parameters: the 276-byte AudioParam buffer of SetAudioParam.
struct AUDIO_PARAM {
    static constexpr std::uint32_t kSize = 276;

    char codec[256];           // offset 0: "PCMU" or "MPEG4-GENERIC" within it
    std::int32_t samplerate;   // 256
    std::int32_t bits;         // 260
    std::int32_t channels;     // 264
    std::int32_t reserved1;    // 268
    std::int32_t reserved2;    // 272

    static AUDIO_PARAM FromBytes(const BYTE* bytes);
};

// The 16-byte extra record of AddVideoFrame (VIDEO_FRAME_EXTRA) and AddAudioFrame (G711_AUDIO_FRAME_EXTRA).
struct VIDEO_FRAME_EXTRA {
    static constexpr std::uint32_t kSize = 16;

    std::uint32_t key_frame;  // offset 0: 1 = key frame
    std::uint32_t reserved;   // 4
    double timestamp;         // 8: milliseconds

    static VIDEO_FRAME_EXTRA FromBytes(const BYTE* bytes);
};
using G711_AUDIO_FRAME_EXTRA = VIDEO_FRAME_EXTRA;

constexpr int kMaxTasksPerStream = 10;

// One registered stream, a node of the control's doubly linked stream list. Every field is guarded by the
// control's lock; record tasks read pVideoParam / pAudioParam only while the control holds it.
//
// Ring buffers and tasks are shared with the record threads that use them: a thread that did not end in
// time is abandoned, never killed, and keeps what it may still touch alive until it ends by itself.
struct RECORD_STREAM_ENTRY {
    std::int32_t nStreamID = 0;
    std::unique_ptr<VIDEO_PARAM> pVideoParam;       // null until the first accepted SetVideoParam
    std::unique_ptr<AUDIO_PARAM> pAudioParam;       // null until the first accepted SetAudioParam
    std::shared_ptr<CRingBuffer> pVideoRingBuffer;  // created with the first video record, never replaced
    std::shared_ptr<CRingBuffer> pAudioRingBuffer;  // created with the first audio record, never replaced
    std::shared_ptr<CRecordTask> pRecordTask[kMaxTasksPerStream];  // task slots; null = empty
    RECORD_STREAM_ENTRY* pPrev = nullptr;  // not owned: the control owns every entry of its list
    RECORD_STREAM_ENTRY* pNext = nullptr;
    std::int32_t PreRecTime = 0;  // pre-record seconds that size ring buffers created after it is set
};
