// The public face of the core's frame rules: the writer's and the repair's own, so that a host reads its
// frames as the recorder does.
#include "vexmora/Frames.h"

#include "record/AacConfig.h"
#include "record/StartCode.h"

namespace vexmora {

static_assert(kNoUnit == ::kNoStartCode, "no unit is the core's no start code");

std::size_t NextUnit(const std::uint8_t* data, std::size_t size, std::size_t from) noexcept {
    return data == nullptr ? kNoUnit : NextStartCode(data, size, from);
}

std::int32_t AacFrequency(std::uint32_t index) noexcept { return vx::avi::AacFrequency(index); }

std::int32_t AacFrequencyIndex(std::int32_t samplerate) noexcept { return vx::avi::AacFrequencyIndex(samplerate); }

std::size_t AdtsHeaderLength(const std::uint8_t* data, std::size_t size) noexcept {
    vx::avi::AdtsHeader adts;
    return vx::avi::ReadAdtsHeader(data, size, &adts) ? adts.headerLength : 0;
}

}  // namespace vexmora
