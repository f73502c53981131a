// The fixed AVI header blocks a recording starts with, and the index entry written at its end.
//
// A block is the whole file head up to and including the "movi" list header: RIFF header, hdrl list with
// the main header and one stream list per stream, a JUNK chunk that pads the movi list to a fixed offset.
// Every field is written explicitly little-endian, so the layout does not depend on struct packing.
#pragma once

#include <cstddef>
#include <cstdint>

// Four characters in file order as a little-endian 32-bit value ("00dc" -> '0' in the low byte).
constexpr std::uint32_t MakeFourCC(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

// Header block of a file with a video and an audio stream.
struct AVI_FILE_HEADER_AV {
    static constexpr std::size_t kSize = 9896;
    std::uint8_t bytes[kSize];
};

// Header block of a video-only file.
struct AVI_FILE_HEADER_VIDEO {
    static constexpr std::size_t kSize = 5672;
    std::uint8_t bytes[kSize];
};

// One idx1 entry; WriteTo stores its 16 bytes little-endian.
struct AVI_IDX1_ENTRY {
    std::uint32_t ckid;
    std::uint32_t dwFlags;
    std::uint32_t dwChunkOffset;
    std::uint32_t dwChunkLength;
    static constexpr std::size_t kSize = 16;
    void WriteTo(std::uint8_t* p) const;
};

// Fill a block for the given media (video_type: 0 MPEG-4, 1 H.264, 2 H.265, else no fourcc;
// audio_type: 1 AAC, anything else G.711 mu-law). They write every byte of the block and touch nothing else (apart
// from the trace of init_avi_header), so any thread may call them on a block it owns.
// Arguments nothing can be derived from give 0 in the derived field, never a fault: a frame rate of 0
// gives dwMicroSecPerFrame 0; AAC with fewer than 1 channel gives alignment 0. Sizes and rates are
// computed in 64 bits and kept to 32 (biSizeImage is width*height*3 modulo 2^32).
void init_avi_header(AVI_FILE_HEADER_AV* block, std::int32_t video_type, std::int32_t audio_type, std::int32_t width,
                     std::int32_t height, std::int32_t bitrate, std::int32_t framerate, std::int32_t samplerate,
                     std::int32_t bits, std::int32_t channels);
void init_avi_header_video(AVI_FILE_HEADER_VIDEO* block, std::int32_t video_type, std::int32_t width,
                           std::int32_t height, std::int32_t bitrate, std::int32_t framerate);

namespace vx::avi {

// Byte offsets, from the start of a block, of the fields the writer patches when a file ends.
constexpr std::uint32_t kRiffSize = 4;                // RIFF chunk size
constexpr std::uint32_t kAvihMicroSecPerFrame = 32;   // avih dwMicroSecPerFrame
constexpr std::uint32_t kAvihTotalFrames = 48;        // avih dwTotalFrames
constexpr std::uint32_t kVideoStrhRate = 132;         // video strh dwRate
constexpr std::uint32_t kVideoStrhLength = 140;       // video strh dwLength
constexpr std::uint32_t kAudioStrhLength = 4388;      // audio strh dwLength (AV block only)
constexpr std::uint32_t kAudioFormatTag = 4420;       // audio strf wFormatTag (AV block)
constexpr std::uint32_t kAudioSamplesPerSec = 4424;   // audio strf nSamplesPerSec (AV block)
constexpr std::uint32_t kAudioAvgBytesPerSec = 4428;  // audio strf nAvgBytesPerSec (AV block, AAC only)

// idx1 dwFlags of a chunk a reader may start decoding at (AVIIF_KEYFRAME).
constexpr std::uint32_t kIndexKeyFrame = 0x10;

// Samples of one AAC frame: an AAC stream's dwScale, with one frame per chunk.
constexpr std::uint32_t kAacFrameSamples = 1024;
constexpr std::uint16_t kAacFormatTag = 0x00FF;

// AAC's byte rate as recorded: the frames' bytes over the time they play (0 when nothing plays).
std::uint32_t AacByteRate(std::uint64_t payload, std::uint32_t frames, std::int32_t samplerate);
constexpr std::uint32_t kMoviListSizeAV = 9888;     // movi LIST size in the AV block
constexpr std::uint32_t kMoviListSizeVideo = 5664;  // movi LIST size in the video block

}  // namespace vx::avi
