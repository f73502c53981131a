// Little-endian reads and writes of fixed-layout byte records, independent of the host's byte order and
// of any struct layout.
#pragma once

#include <cstdint>
#include <cstring>

namespace vx {

// The bytes are promoted to int, where p[1] << 8 is at most 0xFF00 and cannot overflow; 34 12
// reads as 0x1234.
inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLE32(const std::uint8_t* p) {
    // Widened before the shift: as an int, a p[3] of 0x80 or more would overflow when shifted by
    // 24.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t GetLE32Signed(const std::uint8_t* p) { return static_cast<std::int32_t>(GetLE32(p)); }
inline std::uint64_t GetLE64(const std::uint8_t* p) {
    // The high half must be 64 bits wide first, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}
inline double GetLEDouble(const std::uint8_t* p) {
    const std::uint64_t bits = GetLE64(p);
    double d;
    // Copies the bit pattern instead of converting the number, without a pointer cast that would
    // break the aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
    // The cast keeps the low 8 bits, so 0x1234 is stored as 34 12.
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void PutLE64(std::uint8_t* p, std::uint64_t v) {
    PutLE32(p, static_cast<std::uint32_t>(v));
    PutLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void PutLEDouble(std::uint8_t* p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    PutLE64(p, bits);
}
// Four ASCII characters in the order written ("RIFF").
inline void PutFourCC(std::uint8_t* p, const char* fcc) { std::memcpy(p, fcc, 4); }

}  // namespace vx
