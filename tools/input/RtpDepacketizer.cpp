/*
 * Turns a session description's format parameters into codec configuration bytes and picks the
 * depacketizer for a stream. FormatConfig decodes the base64 or hex text, and both factories use
 * its result: the video one hands it to the depacketizer, the audio one has it parsed into *aac.
 * Text that does not decode ends as an empty value or a fallback rather than an error, and a null
 * pointer from a factory means the format is not taken.
 */
#include "tools/input/RtpDepacketizer.h"

#include <cstdlib>

#include "tools/input/AacDepacketizer.h"
#include "tools/input/FrameDepacketizers.h"
#include "tools/input/NalDepacketizer.h"

namespace vx::tool {

namespace {

// Base64 text as bytes; empty when a character is none of its alphabet.
std::vector<std::uint8_t> FromBase64(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (c == '=') break;
        // One bad character voids the whole unit; AppendUnits then leaves it out and goes on with
        // the next.
        if (v < 0) return {};
        // At most 12 bits are waiting at once, so the mask loses nothing. "Z0I=" gives 25, 52 and
        // 8: 0x67 goes out after the second character, 0x42 after the third, and the 2 bits left
        // over are dropped.
        acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> out;
    if (text.size() % 2 != 0) return out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        // strtol stops short at "4G", and reads "-1" in full but as a negative; either voids the
        // whole text.
        if (end != pair.c_str() + 2 || v < 0) return {};
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::string Param(const CRtpFormat& f, const std::string& name) {
    const auto it = f.m_fmtp.find(name);
    return it != f.m_fmtp.end() ? it->second : std::string();
}

// Each base64 unit of a comma-separated list behind a start code.
void AppendUnits(const std::string& list, std::vector<std::uint8_t>& out) {
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::vector<std::uint8_t> unit = FromBase64(list.substr(at, comma - at));
        if (!unit.empty()) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), unit.begin(), unit.end());
        }
        at = comma + 1;
    }
}

// A count of a format parameter ("13"); fallback when it is absent, no such number or above most.
std::uint32_t Count(const CRtpFormat& f, const std::string& name, std::uint32_t fallback, std::uint32_t most = 32) {
    const std::string v = Param(f, name);
    char* end = nullptr;
    const unsigned long n = std::strtoul(v.c_str(), &end, 10);
    // "-1" wraps to a huge unsigned number in strtoul and so fails the limit, as does a number too
    // long to hold.
    return v.empty() || *end != '\0' || n > most ? fallback : static_cast<std::uint32_t>(n);
}

}  // namespace

std::vector<std::uint8_t> FormatConfig(const CRtpFormat& format) {
    std::vector<std::uint8_t> out;
    if (format.m_encoding == "H264") {
        AppendUnits(Param(format, "sprop-parameter-sets"), out);
    } else if (format.m_encoding == "H265") {
        // VPS, SPS, PPS is the order a decoder needs, each set referring to the one before.
        for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps"}) AppendUnits(Param(format, name), out);
    } else if (format.m_encoding == "MP4V-ES" || format.m_encoding == "MPEG4-GENERIC") {
        out = FromHex(Param(format, "config"));
    }
    return out;
}

std::unique_ptr<IRtpDepacketizer> MakeVideoDepacketizer(const CRtpFormat& format, std::size_t maxFrameBytes) {
    if (format.m_encoding == "H264" || format.m_encoding == "H265") {
        const EVideoCodec codec = format.m_encoding == "H264" ? EVideoCodec::H264 : EVideoCodec::H265;
        // Decoding-order numbers in the payloads (sprop-max-don-diff above 0) are not read here.
        if (codec == EVideoCodec::H265 && Count(format, "sprop-max-don-diff", 0) > 0) return nullptr;
        return std::make_unique<CNalDepacketizer>(codec, ConfigToAnnexB(codec, FormatConfig(format)), maxFrameBytes);
    }
    if (format.m_encoding == "MP4V-ES")
        return std::make_unique<CMpeg4Depacketizer>(FormatConfig(format), maxFrameBytes);
    return nullptr;
}

// *aac is written only for MPEG4-GENERIC, and may hold a value although null is returned, as when
// sizelength is missing: go by the returned pointer.
std::unique_ptr<IRtpDepacketizer> MakeAudioDepacketizer(const CRtpFormat& format, std::optional<CAacConfig>* aac) {
    if (format.m_encoding == "PCMU" || format.m_encoding == "PCMA") {
        return std::make_unique<CG711Depacketizer>(format.m_encoding == "PCMA");
    }
    if (format.m_encoding != "MPEG4-GENERIC") return nullptr;
    *aac = ParseAudioSpecificConfig(FormatConfig(format));
    CAuHeaderLayout layout;
    layout.m_size_bits = Count(format, "sizelength", 0);
    layout.m_index_bits = Count(format, "indexlength", 0);
    layout.m_delta_bits = Count(format, "indexdeltalength", 0);
    layout.m_frame_ticks = Count(format, "constantduration", 0, 0xFFFF);
    // 1024 samples is the usual length of an AAC frame, taken when constantduration is missing,
    // zero or unreadable.
    if (layout.m_frame_ticks == 0) layout.m_frame_ticks = 1024;
    // Units without size fields (constantsize) are not sent by AAC senders.
    if (!*aac || layout.m_size_bits == 0) return nullptr;
    return std::make_unique<CAacDepacketizer>(**aac, layout);
}

}  // namespace vx::tool
