// Follows the parameter sets (SPS, PPS, VPS; the MPEG-4 VOL headers) that a stream repeats in its key
// frames: a camera that changes its picture size on a running session says so only there.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/input/CodecConfig.h"
#include "tools/input/MediaRecords.h"

namespace vx::tool {

class CPictureWatch {
public:
    // config: the parameter sets in use (the stream's configuration, in Annex B).
    CPictureWatch(EVideoCodec codec, const std::vector<std::uint8_t>& config);

    // For a key frame in Annex B: the video as from this frame on, when the frame carries other parameter
    // sets than those in use and they give another picture size than current's; else nothing.
    std::optional<CVideoInfo> Check(const std::vector<std::uint8_t>& keyFrame, const CVideoInfo& current);

private:
    EVideoCodec m_codec;
    std::vector<std::uint8_t> m_sets;  // the parameter sets last seen
};

// The parameter sets at the head of an Annex B frame or configuration (MPEG-4: the headers before the
// first group or picture), as start-code-prefixed units; empty when it carries none.
std::vector<std::uint8_t> ParameterSetsOf(EVideoCodec codec, const std::vector<std::uint8_t>& bytes);

// The picture size a whole key frame in Annex B gives (its slice needs the parameter sets ahead of it).
std::optional<std::pair<std::int32_t, std::int32_t>> PictureSizeOf(EVideoCodec codec,
                                                                   const std::vector<std::uint8_t>& frame);

}  // namespace vx::tool
