// vexmora/Frames.h: how libvexmora reads the frames a host pushes, for a host that prepares or checks them
// by the same rules: where the units of an Annex B frame begin (H.264, H.265, and the MPEG-4 video headers
// alike), the sampling frequencies of AAC, and the ADTS header the recorder takes off an AAC frame before
// the file keeps it.
//
// No function throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vexmora/Export.h>

namespace vexmora {

constexpr std::size_t kNoUnit = static_cast<std::size_t>(-1);

// The offset of the first byte behind the first start code (00 00 01; a four-byte one is one more zero
// before it) that begins at or after from in data[0, size): size itself when the start code ends the
// bytes, kNoUnit when there is none.
VEXMORA_API std::size_t NextUnit(const std::uint8_t* data, std::size_t size, std::size_t from) noexcept;

// The sampling frequency of an index of the MPEG-4 audio table (0 to 12), 0 for any other index.
VEXMORA_API std::int32_t AacFrequency(std::uint32_t index) noexcept;
// The index of a sampling frequency in that table, -1 when it has none.
VEXMORA_API std::int32_t AacFrequencyIndex(std::int32_t samplerate) noexcept;

// The length of the ADTS header (7, or 9 with its CRC) that the recorder takes off this AAC frame; 0 when
// it keeps the frame whole (no header, or not exactly one frame with one raw data block).
VEXMORA_API std::size_t AdtsHeaderLength(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace vexmora
