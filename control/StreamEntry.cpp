#include "control/StreamEntry.h"

#include "platform/ByteOrder.h"

VIDEO_FRAME_EXTRA VIDEO_FRAME_EXTRA::FromBytes(const BYTE* bytes) {
    VIDEO_FRAME_EXTRA e{};
    e.key_frame = vx::GetLE32(bytes);
    e.reserved = vx::GetLE32(bytes + 4);
    e.timestamp = vx::GetLEDouble(bytes + 8);
    return e;
}
