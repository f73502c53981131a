/*
 * Lays out fixed-size little-endian records from the info structs, and converts the same structs
 * to vexmora parameters. Each builder starts from a zeroed array, so bytes it does not write stay
 * zero. SentConfig applies one size limit to both forms.
 */
#include "tools/MediaRecords.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace vx::tool {

namespace {

// Copies a codec name into a 256-byte zero-terminated field.
void PutName(std::uint8_t* field, const std::string& name) {
    // Stopping at 255 bytes leaves a zero of the cleared record as terminator; a longer name is
    // cut.
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    std::memcpy(field, name.data(), n);
}

// A negative value keeps its two's complement bits: -1 is written as FF FF FF FF.
std::uint32_t U32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// An oversized configuration is dropped whole, not cut: 256 bytes pass, 257 give an empty vector.
std::vector<std::uint8_t> SentConfig(const std::vector<std::uint8_t>& config) {
    return config.size() <= kMaxVolBytes ? config : std::vector<std::uint8_t>{};
}

vexmora::VideoParams VideoParamsOf(const CVideoInfo& info) {
    return {info.m_codec, info.m_width, info.m_height, info.m_framerate, info.m_bitrate, SentConfig(info.m_vol)};
}

vexmora::AudioParams AudioParamsOf(const CAudioInfo& info) {
    return {info.m_codec, info.m_samplerate, info.m_bits, info.m_channels};
}

std::array<std::uint8_t, kVideoParamSize> BuildVideoParam(const CVideoInfo& info) {
    std::array<std::uint8_t, kVideoParamSize> r{};
    PutName(r.data(), info.m_codec);
    vx::PutLE32(r.data() + 256, U32(info.m_width));
    vx::PutLE32(r.data() + 260, U32(info.m_height));
    vx::PutLE32(r.data() + 268, U32(info.m_framerate));
    vx::PutLE32(r.data() + 272, U32(info.m_bitrate));
    const std::vector<std::uint8_t> config = SentConfig(info.m_vol);
    if (!config.empty()) {
        // The longest configuration ends at 276 + 256 = 532, exactly where the length field
        // starts.
        std::memcpy(r.data() + 276, config.data(), config.size());
        vx::PutLE32(r.data() + 532, static_cast<std::uint32_t>(config.size()));
    }
    return r;
}

std::array<std::uint8_t, kAudioParamSize> BuildAudioParam(const CAudioInfo& info) {
    std::array<std::uint8_t, kAudioParamSize> r{};
    PutName(r.data(), info.m_codec);
    vx::PutLE32(r.data() + 256, U32(info.m_samplerate));
    vx::PutLE32(r.data() + 260, U32(info.m_bits));
    vx::PutLE32(r.data() + 264, U32(info.m_channels));
    return r;
}

std::array<std::uint8_t, kFrameExtraSize> BuildFrameExtra(bool keyFrame, double timestampMs) {
    std::array<std::uint8_t, kFrameExtraSize> r{};
    vx::PutLE32(r.data(), keyFrame ? 1u : 0u);
    vx::PutLEDouble(r.data() + 8, timestampMs);
    return r;
}

}  // namespace vx::tool
