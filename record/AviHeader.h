// The fixed AVI header blocks a recording starts with, and the index entry written at its end.
//
// A block is the whole file head up to and including the "movi" list header: RIFF header, hdrl list with
// the main header and one stream list per stream, a JUNK chunk that pads the movi list to a fixed offset.
// Every field is written explicitly little-endian, so the layout does not depend on struct packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/Codec.h"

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

// Fill a block for the given media (a video_type that names no codec gives no fourcc; audio_type: AAC, or
// else G.711 mu-law). They write every byte of the block and touch nothing else (apart
// from the trace of init_avi_header), so any thread may call them on a block it owns.
// Arguments nothing can be derived from give 0 in the derived field, never a fault: a frame rate of 0
// gives dwMicroSecPerFrame 0; AAC with fewer than 1 channel gives alignment 0. Sizes and rates are
// computed in 64 bits and kept to 32 (biSizeImage is width*height*3 modulo 2^32).
void init_avi_header(AVI_FILE_HEADER_AV* block, VideoCodec video_type, AudioCodec audio_type, std::int32_t width,
                     std::int32_t height, std::int32_t bitrate, std::int32_t framerate, std::int32_t samplerate,
                     std::int32_t bits, std::int32_t channels);
void init_avi_header_video(AVI_FILE_HEADER_VIDEO* block, VideoCodec video_type, std::int32_t width, std::int32_t height,
                           std::int32_t bitrate, std::int32_t framerate);

namespace vx::avi {

// Byte offsets, from the start of a block, of the fields the writer patches when a file ends and of those
// a repair recognises a block by. Each names the field at that offset; AviHeader.cpp checks every one
// against what its block writers write, at compile time.
constexpr std::uint32_t kRiffSize = 4;                     // RIFF chunk size
constexpr std::uint32_t kRiffType = 8;                     // "AVI "
constexpr std::uint32_t kHdrlList = 12;                    // "LIST" of the hdrl list
constexpr std::uint32_t kHdrlType = 20;                    // "hdrl"
constexpr std::uint32_t kAvihId = 24;                      // "avih"
constexpr std::uint32_t kAvihMicroSecPerFrame = 32;        // avih dwMicroSecPerFrame
constexpr std::uint32_t kAvihMaxBytesPerSec = 36;          // avih dwMaxBytesPerSec
constexpr std::uint32_t kAvihSuggestedBuffer = 60;         // avih dwSuggestedBufferSize
constexpr std::uint32_t kAvihTotalFrames = 48;             // avih dwTotalFrames
constexpr std::uint32_t kAvihStreams = 56;                 // avih dwStreams
constexpr std::uint32_t kVideoStrlType = 96;               // "strl" of the video stream list
constexpr std::uint32_t kVideoStrhId = 100;                // "strh" of the video stream
constexpr std::uint32_t kVideoStrhType = 108;              // video strh fccType ("vids")
constexpr std::uint32_t kVideoStrhHandler = 112;           // video strh fccHandler
constexpr std::uint32_t kVideoStrhScale = 128;             // video strh dwScale
constexpr std::uint32_t kVideoStrhRate = 132;              // video strh dwRate
constexpr std::uint32_t kVideoStrhLength = 140;            // video strh dwLength
constexpr std::uint32_t kVideoStrhSuggestedBuffer = 144;   // video strh dwSuggestedBufferSize
constexpr std::uint32_t kAudioStrhSuggestedBuffer = 4392;  // audio strh dwSuggestedBufferSize (AV block)
constexpr std::uint32_t kAudioStrhId = 4348;               // "strh" of the audio stream (AV block only)
constexpr std::uint32_t kAudioStrhType = 4356;             // audio strh fccType ("auds") (AV block)
constexpr std::uint32_t kAudioStrhLength = 4388;           // audio strh dwLength (AV block)
constexpr std::uint32_t kAudioFormatTag = 4420;            // audio strf wFormatTag (AV block)
constexpr std::uint32_t kAudioSamplesPerSec = 4424;        // audio strf nSamplesPerSec (AV block)
constexpr std::uint32_t kAudioAvgBytesPerSec = 4428;       // audio strf nAvgBytesPerSec (AV block, AAC only)
constexpr std::uint32_t kMoviListSizeAtAV = 9888;          // size of the movi LIST in the AV block
constexpr std::uint32_t kMoviListSizeAtVideo = 5664;       // size of the movi LIST in the video block
constexpr std::uint32_t kAudioFormatSize = 4416;           // audio strf chunk size (AV block): 16, or 20 for AAC
constexpr std::uint32_t kAudioCodecData = 4438;            // AAC: the AudioSpecificConfig behind cbSize (2 bytes)
constexpr std::uint32_t kAacFormatExtra = 4;               // AAC's strf beyond a WAVEFORMAT: cbSize and the config

// idx1 dwFlags of a chunk a reader may start decoding at (AVIIF_KEYFRAME).
constexpr std::uint32_t kIndexKeyFrame = 0x10;

// Samples of one AAC frame: an AAC stream's dwScale, with one frame per chunk.
constexpr std::uint32_t kAacFrameSamples = 1024;
constexpr std::uint16_t kAacFormatTag = 0x00FF;

// AAC's byte rate as recorded: the frames' bytes over the time they play (0 when nothing plays).
std::uint32_t AacByteRate(std::uint64_t payload, std::uint32_t frames, std::int32_t samplerate);

// What a finished file declares in its header block.
struct FileTotals {
    std::uint32_t videoFrames = 0;
    std::uint32_t audioFrames = 0;   // AV block only
    std::uint64_t audioBytes = 0;    // the audio chunks' data (AV block): G.711's length, AAC's byte rate
    std::uint32_t moviBytes = 0;     // the movi list's chunks, padded to a whole word (the list's size is 4 more)
    std::uint32_t idx1Bytes = 0;     // the idx1 chunk with its head; 0 when the file has none
    std::uint32_t largestVideo = 0;  // data bytes of the largest chunk of each stream
    std::uint32_t largestAudio = 0;
};
// Writes the totals over the placeholders of a block (av: the audio-and-video block): frame counts and
// stream lengths (the audio's in units of its dwScale / dwRate: AAC's frames, one a chunk, and G.711's
// samples, one a byte), the movi and RIFF sizes, AAC's byte rate, each stream's largest chunk as the
// buffer size it suggests (the file's in the main header), and the chunks' byte rate at the frame rate the
// block declares (set it first) when that is above the configured one.
void FinishBlock(std::uint8_t* block, bool av, const FileTotals& totals);
// The audio stream's dwLength that FinishBlock writes into an AV block for these chunks.
std::uint32_t AudioStreamLength(const std::uint8_t* block, std::uint32_t frames, std::uint64_t bytes);
// The frame rate a block declares, rate / scale frames per second (rate at least 1, scale 1 unless the
// rate needs fractions), with its frame duration.
void SetBlockFrameRate(std::uint8_t* block, std::uint32_t rate, std::uint32_t scale = 1);

}  // namespace vx::avi
