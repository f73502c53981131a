// The codecs a stream's records name, as the recorder knows them: how a name is read and what a file
// declares for each.
#pragma once

#include <cstdint>
#include <optional>

// Values as the traces print them ("video type= %d(1 H264,0MPEG4)").
enum class VideoCodec : std::int32_t { kMpeg4 = 0, kH264 = 1, kH265 = 2 };
enum class AudioCodec : std::int32_t { kG711 = 0, kAac = 1 };

// The codec a record's name says: the first of "MP4V", "H264", "H265" (video) or "PCMU", "MPEG4-GENERIC"
// (audio) the name contains, as the host spells it (case sensitive); none when it contains none of them.
std::optional<VideoCodec> ParseVideoCodec(const char* name);
std::optional<AudioCodec> ParseAudioCodec(const char* name);

// The fourcc a file's video stream declares ("XVID", "H264", "H265"), little-endian; 0 for a value that
// names no codec.
std::uint32_t VideoFourCC(VideoCodec codec);
