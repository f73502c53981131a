#include "record/MediaParams.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace {

void CopyName(char (&dst)[256], const BYTE* src) {
    std::memcpy(dst, src, sizeof dst);
    dst[sizeof dst - 1] = '\0';  // a host name without terminator is cut, never read past
}

}  // namespace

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
