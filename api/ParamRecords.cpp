#include "api/ParamRecords.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace vx::api {

namespace {

std::uint32_t U32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

bool FitsRecord(const vexmora::VideoParams& params) {
    return params.codec.size() <= kCodecNameRoom && params.config.size() <= kMaxConfigBytes;
}

bool FitsRecord(const vexmora::AudioParams& params) { return params.codec.size() <= kCodecNameRoom; }

std::array<std::uint8_t, kVideoParamSize> VideoParamRecord(const vexmora::VideoParams& params) {
    std::array<std::uint8_t, kVideoParamSize> record{};
    params.codec.copy(reinterpret_cast<char*>(record.data()), std::min(params.codec.size(), kCodecNameRoom));
    vx::PutLE32(record.data() + 256, U32(params.width));
    vx::PutLE32(record.data() + 260, U32(params.height));
    vx::PutLE32(record.data() + 268, U32(params.frameRate));
    vx::PutLE32(record.data() + 272, U32(params.bitRate));
    const std::size_t config = std::min(params.config.size(), kMaxConfigBytes);
    std::copy_n(params.config.begin(), config, record.begin() + 276);
    vx::PutLE32(record.data() + 532, static_cast<std::uint32_t>(config));
    return record;
}

std::array<std::uint8_t, kAudioParamSize> AudioParamRecord(const vexmora::AudioParams& params) {
    std::array<std::uint8_t, kAudioParamSize> record{};
    params.codec.copy(reinterpret_cast<char*>(record.data()), std::min(params.codec.size(), kCodecNameRoom));
    vx::PutLE32(record.data() + 256, U32(params.sampleRate));
    vx::PutLE32(record.data() + 260, U32(params.bitsPerSample));
    vx::PutLE32(record.data() + 264, U32(params.channels));
    return record;
}

std::array<std::uint8_t, kFrameExtraSize> FrameExtraRecord(bool keyFrame, double timestampMs) {
    std::array<std::uint8_t, kFrameExtraSize> extra{};
    vx::PutLE32(extra.data(), keyFrame ? 1u : 0u);
    vx::PutLEDouble(extra.data() + 8, timestampMs);
    return extra;
}

}  // namespace vx::api
