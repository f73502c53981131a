// The stream registry entry, a node of the control's stream list, and the host's frame record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Types.h"
#include "record/MediaParams.h"

class CRingBuffer;
class CRecordTask;

// The 16-byte extra record of AddVideoFrame (VIDEO_FRAME_EXTRA) and AddAudioFrame (G711_AUDIO_FRAME_EXTRA).
struct VIDEO_FRAME_EXTRA {
    static constexpr std::uint32_t kSize = 16;

    std::uint32_t key_frame;  // offset 0: 1 = key frame
    std::uint32_t reserved;   // 4
    double timestamp;         // 8: milliseconds

    static VIDEO_FRAME_EXTRA FromBytes(const BYTE* bytes);
    std::array<std::uint8_t, kSize> ToBytes() const;
};
using G711_AUDIO_FRAME_EXTRA = VIDEO_FRAME_EXTRA;

constexpr int kMaxTasksPerStream = 10;

// The largest frame a stream takes in. A frame is held whole in a ring slot and in the record thread's
// buffer, so without a bound one hostile frame would grow both without limit. Video: room for 4K key
// frames at high quality; audio frames are far smaller. A larger frame is refused at intake (result -3),
// traced and counted in the stream's nRefusedFrames.
constexpr std::uint32_t kMaxVideoFrameBytes = 16u << 20;
constexpr std::uint32_t kMaxAudioFrameBytes = 1u << 20;

// One registered stream, a node of the control's doubly linked stream list. Every field is guarded by the
// control's lock; a task being loaded reads pVideoParam / pAudioParam, under that lock, and no later.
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
    std::int32_t PreRecTime = 0;       // pre-record seconds that size ring buffers created after it is set
    std::uint32_t nRefusedFrames = 0;  // frames refused for their size (see kMaxVideoFrameBytes)
};
