// Start codes of Annex B byte streams (H.264, H.265, and the MPEG-4 video headers alike): every unit begins
// behind the three bytes 00 00 01, a four-byte start code being one more zero before them. Emulation
// prevention keeps the pattern out of the units themselves. Key-frame recognition in the repair and the
// tool's configuration bytes both find their units by it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kNoStartCode = static_cast<std::size_t>(-1);

// The offset of the first byte behind the first start code that begins at or after from in data[0, n)
// (n itself when the start code ends the bytes), or kNoStartCode when there is none.
inline std::size_t NextStartCode(const std::uint8_t* data, std::size_t n, std::size_t from) {
    for (std::size_t i = from; i + 3 <= n; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    }
    return kNoStartCode;
}
