// The stream's media parameters as the host sends them: the fixed-layout byte records of SetVideoParam and
// SetAudioParam, parsed field by field. The control stores them; a record task reads its stream's records
// when it is loaded, so they are declared at this layer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Types.h"

// Video parameters of a stream: the 536-byte VideoParam buffer of SetVideoParam, parsed field by field.
struct VIDEO_PARAM {
    static constexpr std::uint32_t kSize = 536;

    char codec[256];         // offset 0: zero-terminated codec name ("H264", "H265", "MP4V" within it)
    std::int32_t width;      // 256
    std::int32_t height;     // 260
    std::int32_t reserved;   // 264: not read
    std::int32_t framerate;  // 268
    std::int32_t bitrate;    // 272
    std::uint8_t vol[256];   // 276: codec configuration bytes
    std::int32_t vol_len;    // 532: valid bytes of vol, 1 to 256, else 0

    // Reads the record from the host's kSize bytes (little-endian). codec is always terminated.
    static VIDEO_PARAM FromBytes(const BYTE* bytes);
    // The kSize bytes a host sends for this record.
    std::array<std::uint8_t, kSize> ToBytes() const;
};

// Audio parameters: the 276-byte AudioParam buffer of SetAudioParam.
struct AUDIO_PARAM {
    static constexpr std::uint32_t kSize = 276;

    char codec[256];          // offset 0: "PCMU" or "MPEG4-GENERIC" within it
    std::int32_t samplerate;  // 256
    std::int32_t bits;        // 260
    std::int32_t channels;    // 264
    std::int32_t reserved1;   // 268
    std::int32_t reserved2;   // 272

    static AUDIO_PARAM FromBytes(const BYTE* bytes);
    std::array<std::uint8_t, kSize> ToBytes() const;
};
