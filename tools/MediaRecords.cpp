#include "tools/MediaRecords.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace vx::tool {

namespace {

// Copies a codec name into a 256-byte zero-terminated field.
void PutName(std::uint8_t* field, const std::string& name) {
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    std::memcpy(field, name.data(), n);
}

std::uint32_t U32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

std::array<std::uint8_t, kVideoParamSize> BuildVideoParam(const CVideoInfo& info) {
    std::array<std::uint8_t, kVideoParamSize> r{};
    PutName(r.data(), info.m_codec);
    vx::PutLE32(r.data() + 256, U32(info.m_width));
    vx::PutLE32(r.data() + 260, U32(info.m_height));
    vx::PutLE32(r.data() + 268, U32(info.m_framerate));
    vx::PutLE32(r.data() + 272, U32(info.m_bitrate));
    // Configuration bytes that do not fit are left out whole: a cut parameter set would be worse than none.
    if (!info.m_vol.empty() && info.m_vol.size() <= kMaxVolBytes) {
        std::memcpy(r.data() + 276, info.m_vol.data(), info.m_vol.size());
        vx::PutLE32(r.data() + 532, static_cast<std::uint32_t>(info.m_vol.size()));
    }
    return r;
}

std::array<std::uint8_t, kAudioParamSize> BuildAudioParam(const CAudioInfo& info) {
    std::array<std::uint8_t, kAudioParamSize> r{};
    PutName(r.data(), info.m_codec);
    vx::PutLE32(r.data() + 256, U32(info.m_samplerate));
    vx::PutLE32(r.data() + 260, U32(info.m_bits));
    vx::PutLE32(r.data() + 264, U32(info.m_channels));
    return r;
}

std::array<std::uint8_t, kFrameExtraSize> BuildFrameExtra(bool keyFrame, double timestampMs) {
    std::array<std::uint8_t, kFrameExtraSize> r{};
    vx::PutLE32(r.data(), keyFrame ? 1u : 0u);
    vx::PutLEDouble(r.data() + 8, timestampMs);
    return r;
}

}  // namespace vx::tool
