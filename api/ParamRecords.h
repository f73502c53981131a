// The control's byte records made from the public parameters: the public types filled into the records'
// structures, whose ToBytes knows where each field sits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "record/MediaParams.h"
#include "vexmora/Recorder.h"

namespace vx::api {

constexpr std::size_t kVideoParamSize = VIDEO_PARAM::kSize;
constexpr std::size_t kAudioParamSize = AUDIO_PARAM::kSize;
constexpr std::size_t kFrameExtraSize = 16;                             // VIDEO_FRAME_EXTRA, the control's own
constexpr std::size_t kCodecNameRoom = sizeof(VIDEO_PARAM::codec) - 1;  // zero-terminated
constexpr std::size_t kMaxConfigBytes = sizeof(VIDEO_PARAM::vol);

// Whether the parameters fit their record: a codec name of at most 255 characters, at most 256 bytes of
// configuration.
bool FitsRecord(const vexmora::VideoParams& params);
bool FitsRecord(const vexmora::AudioParams& params);

// The records of parameters that fit them (see FitsRecord).
std::array<std::uint8_t, kVideoParamSize> VideoParamRecord(const vexmora::VideoParams& params);
std::array<std::uint8_t, kAudioParamSize> AudioParamRecord(const vexmora::AudioParams& params);
// The record a frame carries behind its bytes: its key flag and its time stamp in milliseconds.
std::array<std::uint8_t, kFrameExtraSize> FrameExtraRecord(bool keyFrame, double timestampMs);

}  // namespace vx::api
