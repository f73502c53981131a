// The fixed byte records of the control's interface (little-endian), packed from the public parameters:
// the one place that knows where each field of them sits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vexmora/Recorder.h"

namespace vx::api {

constexpr std::size_t kVideoParamSize = 536;
constexpr std::size_t kAudioParamSize = 276;
constexpr std::size_t kFrameExtraSize = 16;
constexpr std::size_t kCodecNameRoom = 255;  // a 256-byte field, zero-terminated
constexpr std::size_t kMaxConfigBytes = 256;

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
