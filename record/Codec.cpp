#include "record/Codec.h"

#include <cstring>

#include "record/AviHeader.h"

namespace {

bool Contains(const char* name, const char* part) { return name != nullptr && std::strstr(name, part) != nullptr; }

}  // namespace

std::optional<VideoCodec> ParseVideoCodec(const char* name) {
    if (Contains(name, "MP4V")) return VideoCodec::kMpeg4;
    if (Contains(name, "H264")) return VideoCodec::kH264;
    if (Contains(name, "H265")) return VideoCodec::kH265;
    return std::nullopt;
}

std::optional<AudioCodec> ParseAudioCodec(const char* name) {
    if (Contains(name, "PCMU")) return AudioCodec::kG711;
    if (Contains(name, "MPEG4-GENERIC")) return AudioCodec::kAac;
    return std::nullopt;
}

std::uint32_t VideoFourCC(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::kMpeg4: return MakeFourCC("XVID");
        case VideoCodec::kH264: return MakeFourCC("H264");
        case VideoCodec::kH265: return MakeFourCC("H265");
    }
    return 0;  // unknown codec: left blank
}
