/*
 * Converts between AAC sampling frequencies and their table indexes, and parses an ADTS header
 * into the fields an AudioSpecificConfig is built from, filling the caller's struct only after all
 * its checks have passed.
 */
#include "record/AacConfig.h"

namespace vx::avi {

std::int32_t AacFrequency(std::uint32_t index) { return index < 13 ? kAacFrequencies[index] : 0; }

std::int32_t AacFrequencyIndex(std::int32_t samplerate) {
    for (std::int32_t i = 0; i < 13; ++i) {
        if (kAacFrequencies[i] == samplerate) return i;
    }
    return -1;
}

bool ReadAdtsHeader(const std::uint8_t* data, std::size_t length, AdtsHeader* header) {
    // syncword 0xFFF, layer 0; then profile, frequency index, channel configuration, frame length, and
    // the number of raw data blocks less one.
    if (data == nullptr || length < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return false;
    const bool crc = (data[1] & 0x01) == 0;
    const std::uint32_t frequency = (data[2] >> 2) & 0x0Fu;
    const std::uint32_t frameLength = ((data[3] & 0x03u) << 11) | (static_cast<std::uint32_t>(data[4]) << 3) |
                                      (static_cast<std::uint32_t>(data[5]) >> 5);
    const std::uint32_t blocks = (data[6] & 0x03u) + 1;
    const std::uint32_t headerLength = crc ? 9 : 7;
    // Indexes 13 to 15 have no frequency in the table. Requiring the length field to equal the
    // whole input refuses both truncated data and several frames joined together; *header is still
    // untouched here.
    if (frequency > 12 || frameLength != length || blocks != 1 || frameLength <= headerLength) return false;
    header->headerLength = headerLength;
    // A byte 0x4C has profile bits 1, so type 2.
    header->objectType = static_cast<std::uint8_t>(((data[2] >> 6) & 0x03u) + 1);
    header->frequencyIndex = static_cast<std::uint8_t>(frequency);
    header->channelConfig = static_cast<std::uint8_t>(((data[2] & 0x01u) << 2) | (data[3] >> 6));
    return true;
}

}  // namespace vx::avi
