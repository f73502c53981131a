/*
 * Converts the host's media parameter records to structs and back, one field at a time at fixed
 * byte offsets with explicit little-endian reads and writes, so neither struct padding nor the
 * machine's byte order can change the layout. FromBytes and ToBytes repeat the same offsets, so a
 * field moved in one must be moved in the other.
 */
#include "record/MediaParams.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace {

// Taking the array by reference keeps its size, so sizeof dst is 256 here and not the size of a
// pointer.
void CopyName(char (&dst)[256], const BYTE* src) {
    std::memcpy(dst, src, sizeof dst);
    dst[sizeof dst - 1] = '\0';  // a host name without terminator is cut, never read past
}

// The cast keeps the bit pattern: -1 is stored as four FF bytes and reads back as -1.
void PutS32(BYTE* p, std::int32_t v) { vx::PutLE32(p, static_cast<std::uint32_t>(v)); }

}  // namespace

// The caller must supply all kSize bytes, since no length is passed: the last field ends at 532 +
// 4 = 536.
VIDEO_PARAM VIDEO_PARAM::FromBytes(const BYTE* bytes) {
    VIDEO_PARAM p{};
    CopyName(p.codec, bytes);
    p.width = vx::GetLE32Signed(bytes + 256);
    p.height = vx::GetLE32Signed(bytes + 260);
    p.reserved = vx::GetLE32Signed(bytes + 264);
    p.framerate = vx::GetLE32Signed(bytes + 268);
    p.bitrate = vx::GetLE32Signed(bytes + 272);
    std::memcpy(p.vol, bytes + 276, sizeof p.vol);
    p.vol_len = vx::GetLE32Signed(bytes + 532);
    return p;
}

std::array<std::uint8_t, VIDEO_PARAM::kSize> VIDEO_PARAM::ToBytes() const {
    std::array<std::uint8_t, kSize> b{};
    std::memcpy(b.data(), codec, sizeof codec);
    PutS32(b.data() + 256, width);
    PutS32(b.data() + 260, height);
    PutS32(b.data() + 264, reserved);
    PutS32(b.data() + 268, framerate);
    PutS32(b.data() + 272, bitrate);
    std::memcpy(b.data() + 276, vol, sizeof vol);
    PutS32(b.data() + 532, vol_len);
    return b;
}

AUDIO_PARAM AUDIO_PARAM::FromBytes(const BYTE* bytes) {
    AUDIO_PARAM p{};
    CopyName(p.codec, bytes);
    p.samplerate = vx::GetLE32Signed(bytes + 256);
    p.bits = vx::GetLE32Signed(bytes + 260);
    p.channels = vx::GetLE32Signed(bytes + 264);
    p.reserved1 = vx::GetLE32Signed(bytes + 268);
    p.reserved2 = vx::GetLE32Signed(bytes + 272);
    return p;
}

std::array<std::uint8_t, AUDIO_PARAM::kSize> AUDIO_PARAM::ToBytes() const {
    std::array<std::uint8_t, kSize> b{};
    std::memcpy(b.data(), codec, sizeof codec);
    PutS32(b.data() + 256, samplerate);
    PutS32(b.data() + 260, bits);
    PutS32(b.data() + 264, channels);
    PutS32(b.data() + 268, reserved1);
    PutS32(b.data() + 272, reserved2);
    return b;
}
