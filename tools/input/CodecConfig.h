// Codec configuration bytes as the recorder wants them: parameter sets in Annex B, and ADTS framing for AAC.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vx::tool {

enum class EVideoCodec { H264, H265, Mpeg4 };

// The parameter sets of an "avcC" / "hvcC" record or of Annex B bytes, as start-code-prefixed NAL units
// (other units left out); MPEG-4 Part 2 VOL headers are returned as they are. Empty when a record is
// malformed.
std::vector<std::uint8_t> ConfigToAnnexB(EVideoCodec codec, const std::vector<std::uint8_t>& extradata);

// What an ADTS header needs from an AudioSpecificConfig.
struct CAacConfig {
    std::uint8_t m_profile = 1;         // ADTS profile: audio object type - 1 (1 = LC)
    std::uint8_t m_freq_index = 4;      // sampling frequency index
    std::uint8_t m_channel_config = 2;  // 1 to 7
    std::int32_t m_samplerate = 44100;
};

// Empty for configurations ADTS cannot carry (object types above 4 without an AAC core, channel
// configuration 0, an explicit sampling frequency ADTS has no index for).
std::optional<CAacConfig> ParseAudioSpecificConfig(const std::vector<std::uint8_t>& asc);

// Index of a sampling frequency in the ADTS table; empty when it has none.
std::optional<std::uint8_t> AdtsFrequencyIndex(std::int32_t samplerate);

// The 7-byte header (no CRC) of a frame carrying payloadLength raw bytes; empty when too long for ADTS.
std::optional<std::array<std::uint8_t, 7>> BuildAdtsHeader(const CAacConfig& config, std::size_t payloadLength);

// True when the bytes begin with an ADTS sync word.
bool IsAdtsFrame(const std::uint8_t* data, std::size_t length);

}  // namespace vx::tool
