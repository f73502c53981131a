// The byte records a host hands to the recorder: video and audio parameters and the per-frame extra record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::tool {

constexpr std::size_t kVideoParamSize = 536;
constexpr std::size_t kAudioParamSize = 276;
constexpr std::size_t kFrameExtraSize = 16;
constexpr std::size_t kMaxVolBytes = 256;

struct CVideoInfo {
    std::string m_codec;  // "H264", "H265" or "MP4V"
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_framerate = 25;
    std::int32_t m_bitrate = 0;
    std::vector<std::uint8_t> m_vol;  // codec configuration bytes; more than 256 are not sent
};

struct CAudioInfo {
    std::string m_codec;  // "PCMU" or "MPEG4-GENERIC"
    std::int32_t m_samplerate = 8000;
    std::int32_t m_bits = 8;
    std::int32_t m_channels = 1;
};

std::array<std::uint8_t, kVideoParamSize> BuildVideoParam(const CVideoInfo& info);
std::array<std::uint8_t, kAudioParamSize> BuildAudioParam(const CAudioInfo& info);
std::array<std::uint8_t, kFrameExtraSize> BuildFrameExtra(bool keyFrame, double timestampMs);

}  // namespace vx::tool
