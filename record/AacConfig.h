// AAC frames as a file keeps them: raw, with the AudioSpecificConfig in the stream's format block. A host
// may push frames with an ADTS header (as a camera's elementary stream carries them) or raw ones (as RTP's
// MPEG4-GENERIC payload does); the header is taken off, and tells the configuration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx::avi {

// The sampling frequencies of the MPEG-4 audio table, by index.
inline constexpr std::int32_t kAacFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                     22050, 16000, 12000, 11025, 8000,  7350};

// The sampling frequency of an index of the MPEG-4 audio table (0 to 12), 0 for any other index.
std::int32_t AacFrequency(std::uint32_t index);
// The index of a sampling frequency in that table, or -1 when it has none.
std::int32_t AacFrequencyIndex(std::int32_t samplerate);

// What an ADTS header says of the frame it heads.
struct AdtsHeader {
    std::uint32_t headerLength = 0;  // 7, or 9 with its CRC
    std::uint8_t objectType = 0;     // MPEG-4 audio object type: the ADTS profile + 1 (2 = AAC LC)
    std::uint8_t frequencyIndex = 0;
    std::uint8_t channelConfig = 0;
};

// true when data holds exactly one ADTS frame with one raw data block: a header the file can do without.
bool ReadAdtsHeader(const std::uint8_t* data, std::size_t length, AdtsHeader* header);

// The two-byte AudioSpecificConfig of an object type, frequency index and channel configuration: 5 bits
// object type, 4 bits frequency index, 4 bits channel configuration, then three zero flags (1024 samples a
// frame, no core coder, no extension).
constexpr std::array<std::uint8_t, 2> AudioSpecificConfig(std::uint8_t objectType, std::uint8_t frequencyIndex,
                                                          std::uint8_t channelConfig) {
    const auto bits = static_cast<std::uint32_t>(((objectType & 0x1Fu) << 11) | ((frequencyIndex & 0x0Fu) << 7) |
                                                 ((channelConfig & 0x0Fu) << 3));
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFFu)};
}

// The configuration of an AAC LC stream as the host's parameters describe it (the nearest sampling
// frequency the table has; the channel configuration of the channel count, 0 when none fits).
constexpr std::array<std::uint8_t, 2> AudioSpecificConfigOf(std::int32_t samplerate, std::int32_t channels) {
    const auto distance = [samplerate](std::int32_t f) {
        const std::int64_t d = static_cast<std::int64_t>(f) - samplerate;
        return d < 0 ? -d : d;
    };
    std::uint8_t nearest = 0;
    for (std::uint8_t i = 1; i < 13; ++i) {
        if (distance(kAacFrequencies[i]) < distance(kAacFrequencies[nearest])) nearest = i;
    }
    std::uint8_t config = 0;  // a configuration the stream itself would have to carry
    if (channels >= 1 && channels <= 6) config = static_cast<std::uint8_t>(channels);
    if (channels == 8) config = 7;
    return AudioSpecificConfig(2, nearest, config);  // 2: AAC LC
}

// Takes the ADTS header off an AAC frame: *data and *length then hold the raw frame, and *config what the
// header said. false, with nothing changed, when the frame has none.
inline bool TakeAdtsHeader(const std::uint8_t** data, int* length, std::array<std::uint8_t, 2>* config) {
    AdtsHeader adts;
    if (!ReadAdtsHeader(*data, static_cast<std::size_t>(*length), &adts)) return false;
    *config = AudioSpecificConfig(adts.objectType, adts.frequencyIndex, adts.channelConfig);
    *data += adts.headerLength;
    *length -= static_cast<int>(adts.headerLength);
    return true;
}

}  // namespace vx::avi
