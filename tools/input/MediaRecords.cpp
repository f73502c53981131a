/*
 * Turns the input's stream descriptions into the recorder's parameter structs, holding back an
 * oversized video configuration.
 */
#include "tools/input/MediaRecords.h"

namespace vx::tool {

// Exactly kMaxConfigBytes still passes; one byte more gives an empty result, never a truncated
// configuration.
std::vector<std::uint8_t> SentConfig(const std::vector<std::uint8_t>& config) {
    return config.size() <= vx::api::kMaxConfigBytes ? config : std::vector<std::uint8_t>{};
}

vexmora::VideoParams VideoParamsOf(const CVideoInfo& info) {
    return {info.m_codec, info.m_width, info.m_height, info.m_framerate, info.m_bitrate, SentConfig(info.m_vol)};
}

vexmora::AudioParams AudioParamsOf(const CAudioInfo& info) {
    // Filled by position: bits come before channels.
    return {info.m_codec, info.m_samplerate, info.m_bits, info.m_channels};
}

}  // namespace vx::tool
