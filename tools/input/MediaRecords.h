// An input's video and audio as the recorder takes them: the public recorder's parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/ParamRecords.h"
#include "vexmora/Recorder.h"

namespace vx::tool {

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

// The configuration bytes sent with the video parameters: all of them, or none when there are more than 256
// (a cut parameter set would be worse than none).
std::vector<std::uint8_t> SentConfig(const std::vector<std::uint8_t>& config);

vexmora::VideoParams VideoParamsOf(const CVideoInfo& info);
vexmora::AudioParams AudioParamsOf(const CAudioInfo& info);

}  // namespace vx::tool
