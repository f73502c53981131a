#include "tools/input/CodecConfig.h"

// The codecs' bit rules as the writer and the repair keep them (the AAC frequency table, and units found as
// they find them), through the public library.
#include "vexmora/Frames.h"

namespace vx::tool {

namespace {

// Reads bit fields most significant bit first; reading past the end yields zeros and sets m_overrun.
class CBitReader {
public:
    explicit CBitReader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    std::uint32_t Read(unsigned bits) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bits; ++i) {
            std::uint32_t bit = 0;
            if (m_pos / 8 < m_bytes.size()) {
                const std::uint32_t byte = m_bytes[m_pos / 8];
                bit = (byte >> (7 - m_pos % 8)) & 1u;
            } else {
                m_overrun = true;
            }
            v = (v << 1) | bit;
            ++m_pos;
        }
        return v;
    }
    bool Overrun() const { return m_overrun; }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_pos = 0;
    bool m_overrun = false;
};

// Whether b begins with a start code, of three bytes or of four.
bool HasStartCode(const std::vector<std::uint8_t>& b) {
    const std::size_t behind = vexmora::NextUnit(b.data(), b.size(), 0);
    return behind == 3 || (behind == 4 && b[0] == 0);
}

// Appends one length-prefixed unit at pos as a start-code unit; false when it runs past the end.
bool TakeUnit(const std::vector<std::uint8_t>& in, std::size_t& pos, std::vector<std::uint8_t>& out) {
    if (pos + 2 > in.size()) return false;
    const std::size_t len = (static_cast<std::size_t>(in[pos]) << 8) | in[pos + 1];
    pos += 2;
    if (pos + len > in.size()) return false;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
               in.begin() + static_cast<std::ptrdiff_t>(pos + len));
    pos += len;
    return true;
}

std::vector<std::uint8_t> AvcToAnnexB(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    if (in.size() < 7) return {};
    std::size_t pos = 5;
    const unsigned sps = in[pos++] & 0x1Fu;
    for (unsigned i = 0; i < sps; ++i) {
        if (!TakeUnit(in, pos, out)) return {};
    }
    if (pos >= in.size()) return {};
    const unsigned pps = in[pos++];
    for (unsigned i = 0; i < pps; ++i) {
        if (!TakeUnit(in, pos, out)) return {};
    }
    return out;
}

std::vector<std::uint8_t> HevcToAnnexB(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    if (in.size() < 23) return {};
    std::size_t pos = 22;
    const unsigned arrays = in[pos++];
    for (unsigned a = 0; a < arrays; ++a) {
        if (pos + 3 > in.size()) return {};
        ++pos;  // array_completeness, reserved, NAL unit type
        const unsigned count = (static_cast<unsigned>(in[pos]) << 8) | in[pos + 1];
        pos += 2;
        for (unsigned i = 0; i < count; ++i) {
            if (!TakeUnit(in, pos, out)) return {};
        }
    }
    return out;
}

bool IsParameterSet(EVideoCodec codec, std::uint8_t header) {
    if (codec == EVideoCodec::H264) {
        const unsigned type = header & 0x1Fu;
        return type == 7 || type == 8;  // SPS, PPS
    }
    const unsigned type = (header >> 1) & 0x3Fu;
    return type >= 32 && type <= 34;  // VPS, SPS, PPS
}

// Keeps only the parameter sets of Annex B bytes: encoders also put SEI messages (x265 its whole option
// list) into the configuration, which a decoder does not need and which would not fit the 256 bytes.
std::vector<std::uint8_t> ParameterSetsOnly(EVideoCodec codec, const std::vector<std::uint8_t>& in) {
    std::vector<std::size_t> starts;  // first byte after each start code
    for (std::size_t at = vexmora::NextUnit(in.data(), in.size(), 0); at != vexmora::kNoUnit;
         at = vexmora::NextUnit(in.data(), in.size(), at)) {
        starts.push_back(at);
    }
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : in.size();
        while (end > starts[k] && in[end - 1] == 0) --end;  // the zero of a four-byte start code
        if (end > starts[k] && IsParameterSet(codec, in[starts[k]])) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       in.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> ConfigToAnnexB(EVideoCodec codec, const std::vector<std::uint8_t>& extradata) {
    if (codec == EVideoCodec::Mpeg4 || extradata.empty()) return extradata;
    if (HasStartCode(extradata)) return ParameterSetsOnly(codec, extradata);
    if (extradata[0] != 1) return {};  // neither Annex B nor a version-1 configuration record
    return ParameterSetsOnly(codec, codec == EVideoCodec::H264 ? AvcToAnnexB(extradata) : HevcToAnnexB(extradata));
}

std::optional<std::uint8_t> AdtsFrequencyIndex(std::int32_t samplerate) {
    const std::int32_t index = vexmora::AacFrequencyIndex(samplerate);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint8_t>(index);
}

std::optional<CAacConfig> ParseAudioSpecificConfig(const std::vector<std::uint8_t>& asc) {
    CBitReader r(asc);
    auto objectType = [&r]() {
        std::uint32_t t = r.Read(5);
        if (t == 31) t = 32 + r.Read(6);
        return t;
    };
    auto frequency = [&r]() -> std::optional<std::uint8_t> {
        const std::uint32_t index = r.Read(4);
        if (index == 15) return AdtsFrequencyIndex(static_cast<std::int32_t>(r.Read(24)));
        if (index > 12) return std::nullopt;
        return static_cast<std::uint8_t>(index);
    };
    std::uint32_t type = objectType();
    std::optional<std::uint8_t> freq = frequency();
    const std::uint32_t channels = r.Read(4);
    if (type == 5 || type == 29) {
        // SBR / PS: the header describes the AAC core, which follows the extension frequency.
        (void)frequency();
        type = objectType();
    }
    if (r.Overrun() || !freq || type < 1 || type > 4 || channels < 1 || channels > 7) return std::nullopt;
    CAacConfig c;
    c.m_profile = static_cast<std::uint8_t>(type - 1);
    c.m_freq_index = *freq;
    c.m_channel_config = static_cast<std::uint8_t>(channels);
    c.m_samplerate = vexmora::AacFrequency(*freq);
    return c;
}

std::optional<std::array<std::uint8_t, 7>> BuildAdtsHeader(const CAacConfig& c, std::size_t payloadLength) {
    const std::size_t len = payloadLength + 7;
    if (len > 0x1FFF) return std::nullopt;
    std::array<std::uint8_t, 7> h{};
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    h[2] = static_cast<std::uint8_t>(((c.m_profile & 3u) << 6) | ((c.m_freq_index & 15u) << 2) |
                                     ((c.m_channel_config >> 2) & 1u));
    h[3] = static_cast<std::uint8_t>(((c.m_channel_config & 3u) << 6) | (len >> 11));
    h[4] = static_cast<std::uint8_t>((len >> 3) & 0xFFu);
    h[5] = static_cast<std::uint8_t>(((len & 7u) << 5) | 0x1Fu);  // buffer fullness 0x7FF: variable rate
    h[6] = 0xFC;                                                  // one raw data block
    return h;
}

bool IsAdtsFrame(const std::uint8_t* data, std::size_t length) {
    return length >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

}  // namespace vx::tool
