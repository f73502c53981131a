/*
 * Packs the public video, audio and frame parameters into the control's fixed-size byte records.
 * Each builder fills a zero-initialised structure and returns its ToBytes result by value. No
 * builder reports an error: oversized input is cut, so callers ask FitsRecord first.
 */
#include "api/ParamRecords.h"

#include <algorithm>

#include "control/StreamEntry.h"

namespace vx::api {

namespace {

// The 255-character limit is taken from the video record and serves both only while the codec
// fields match in size.
static_assert(sizeof(AUDIO_PARAM::codec) == sizeof(VIDEO_PARAM::codec));
static_assert(kFrameExtraSize == VIDEO_FRAME_EXTRA::kSize);

// Copies a name into a record's zero-terminated field; a longer name is cut (see FitsRecord).
void PutName(char (&field)[256], const std::string& name) { name.copy(field, std::min(name.size(), kCodecNameRoom)); }

}  // namespace

bool FitsRecord(const vexmora::VideoParams& params) {
    return params.codec.size() <= kCodecNameRoom && params.config.size() <= kMaxConfigBytes;
}

bool FitsRecord(const vexmora::AudioParams& params) { return params.codec.size() <= kCodecNameRoom; }

std::array<std::uint8_t, kVideoParamSize> VideoParamRecord(const vexmora::VideoParams& params) {
    // The zeroing supplies the terminator PutName does not write: after a 255-character name, the
    // last byte stays 0.
    VIDEO_PARAM p{};
    PutName(p.codec, params.codec);
    p.width = params.width;
    p.height = params.height;
    p.framerate = params.frameRate;
    p.bitrate = params.bitRate;
    const std::size_t config = std::min(params.config.size(), kMaxConfigBytes);
    std::copy_n(params.config.begin(), config, p.vol);
    // Holds the bytes actually copied: 300 given store 256.
    p.vol_len = static_cast<std::int32_t>(config);
    return p.ToBytes();
}

std::array<std::uint8_t, kAudioParamSize> AudioParamRecord(const vexmora::AudioParams& params) {
    AUDIO_PARAM p{};
    PutName(p.codec, params.codec);
    p.samplerate = params.sampleRate;
    p.bits = params.bitsPerSample;
    p.channels = params.channels;
    return p.ToBytes();
}

std::array<std::uint8_t, kFrameExtraSize> FrameExtraRecord(bool keyFrame, double timestampMs) {
    VIDEO_FRAME_EXTRA e{};
    e.key_frame = keyFrame ? 1u : 0u;
    e.timestamp = timestampMs;
    return e.ToBytes();
}

}  // namespace vx::api
