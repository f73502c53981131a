/*
 * Converts a video frame's extra data between a struct and 16 little-endian bytes, field by field,
 * so the result depends neither on host byte order nor padding.
 */
#include "control/StreamEntry.h"

#include "platform/ByteOrder.h"

VIDEO_FRAME_EXTRA VIDEO_FRAME_EXTRA::FromBytes(const BYTE* bytes) {
    VIDEO_FRAME_EXTRA e{};
    e.key_frame = vx::GetLE32(bytes);
    e.reserved = vx::GetLE32(bytes + 4);
    e.timestamp = vx::GetLEDouble(bytes + 8);
    return e;
}

std::array<std::uint8_t, VIDEO_FRAME_EXTRA::kSize> VIDEO_FRAME_EXTRA::ToBytes() const {
    std::array<std::uint8_t, kSize> b{};
    vx::PutLE32(b.data(), key_frame);
    vx::PutLE32(b.data() + 4, reserved);
    vx::PutLEDouble(b.data() + 8, timestamp);
    return b;
}
