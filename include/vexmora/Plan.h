// vexmora/Plan.h: the rules of libvexmora that a host plans its recordings with before it records: how far
// back a stream's pre-record buffers reach, and how a recording is cut into files.
//
// No function throws, except PlanFiles with std::bad_alloc.
#pragma once

#include <cstdint>
#include <vector>

#include <vexmora/Export.h>

namespace vexmora {

// The frames a stream's rings hold when it is registered with a pre-record time (BeginStream): the video
// ring as many as the pre-record time and two seconds take at 25 frames a second (and some room), the audio
// ring twice that. Both 0 when the time is out of range.
struct RingFrames {
    std::int32_t video = 0;
    std::int32_t audio = 0;
};
VEXMORA_API RingFrames RingFramesFor(std::int32_t preRecordSeconds) noexcept;

// The smallest pre-record time of at least atLeastSeconds (and at least 0) whose rings hold videoFrames video
// frames and audioFrames audio frames; -1 when no pre-record time in range does.
VEXMORA_API std::int32_t PreRecordTimeHolding(std::int32_t atLeastSeconds, std::int64_t videoFrames,
                                              std::int64_t audioFrames) noexcept;

// The largest frame a stream takes in: a larger one is refused (AddVideoFrame / AddAudioFrame), since every
// frame is held whole in the stream's buffers and the recording's.
constexpr std::uint32_t kMaxVideoFrameBytes = 16u << 20;
constexpr std::uint32_t kMaxAudioFrameBytes = 1u << 20;

// The seconds of each file a recording of durationSeconds is cut into, in order: each file lasts
// maxFileSeconds, except that a remainder of up to a tenth more goes into the last file instead of a short
// one. Empty for a duration or file length below 1.
VEXMORA_API std::vector<std::int32_t> PlanFiles(std::int32_t durationSeconds, std::int32_t maxFileSeconds);
// The number of those files, without listing them (a long recording in short files has very many).
VEXMORA_API std::int64_t PlannedFileCount(std::int32_t durationSeconds, std::int32_t maxFileSeconds) noexcept;

}  // namespace vexmora
