#include "record/AviHeader.h"

#include <array>
#include <cstring>

#include "platform/ByteOrder.h"
#include "record/AacConfig.h"
#include "record/Codec.h"
#include "trace/debug_util.h"

namespace {

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;
constexpr std::uint32_t kAvifTrustCkType = 0x800;
constexpr std::uint32_t kSuggestedVideoBuffer = 0x100000;
constexpr std::uint32_t kSuggestedAudioBuffer = 0x3000;
constexpr std::uint32_t kInitialVideoLength = 1801;
constexpr std::uint32_t kInitialAudioLength = 0x75400;
constexpr std::uint32_t kSuperIndexJunkSize = 4116;
constexpr std::uint32_t kSuperIndexReserved = 4104;
constexpr std::uint32_t kOdmlJunkSize = 260;
constexpr std::uint32_t kOdmlReserved = 248;
constexpr std::uint32_t kTailJunkSize = 1016;
constexpr char kSoftware[] = "Lavf52.7.0";  // with its zero: 11 bytes

// The fields whose offsets are named in AviHeader.h: the block writers mark each where they write it.
enum Field : int {
    kFieldRiffSize,
    kFieldRiffType,
    kFieldHdrlList,
    kFieldHdrlType,
    kFieldAvihId,
    kFieldAvihMicroSecPerFrame,
    kFieldAvihMaxBytesPerSec,
    kFieldAvihSuggestedBuffer,
    kFieldAvihTotalFrames,
    kFieldAvihStreams,
    kFieldVideoStrlType,
    kFieldVideoStrhId,
    kFieldVideoStrhType,
    kFieldVideoStrhHandler,
    kFieldVideoStrhScale,
    kFieldVideoStrhRate,
    kFieldVideoStrhLength,
    kFieldVideoStrhSuggestedBuffer,
    kFieldAudioStrhSuggestedBuffer,
    kFieldAudioStrhId,
    kFieldAudioStrhType,
    kFieldAudioStrhLength,
    kFieldAudioFormatSize,
    kFieldAudioCodecData,
    kFieldAudioFormatTag,
    kFieldAudioSamplesPerSec,
    kFieldAudioAvgBytesPerSec,
    kFieldMoviListSize,
    kFieldCount
};

// Sequential little-endian writer over a cleared block; every field goes through here in file order.
// Without a block it only counts: the same functions then measure the layout at compile time, and the
// offsets named in AviHeader.h are checked against what they write (see the static_asserts below).
class CBlockWriter {
public:
    constexpr explicit CBlockWriter(std::uint8_t* p) : m_base(p) {}
    constexpr void U32(std::uint32_t v) {
        if (m_base != nullptr) vx::PutLE32(m_base + m_pos, v);
        m_pos += 4;
    }
    constexpr void S32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    constexpr void U16(std::uint16_t v) {
        if (m_base != nullptr) vx::PutLE16(m_base + m_pos, v);
        m_pos += 2;
    }
    constexpr void U8(std::uint8_t v) {
        if (m_base != nullptr) m_base[m_pos] = v;
        m_pos += 1;
    }
    constexpr void Fcc(const char (&s)[5]) {
        if (m_base != nullptr) vx::PutFourCC(m_base + m_pos, s);
        m_pos += 4;
    }
    constexpr void Bytes(const void* src, std::size_t n) {
        if (m_base != nullptr) std::memcpy(m_base + m_pos, src, n);
        m_pos += n;
    }
    constexpr void Zeros(std::size_t n) {
        if (m_base != nullptr) std::memset(m_base + m_pos, 0, n);
        m_pos += n;
    }
    // The next field written is f.
    constexpr void Mark(Field f) { m_at[f] = m_pos; }
    constexpr std::size_t At(Field f) const { return m_at[f]; }
    constexpr std::size_t Size() const { return m_pos; }

private:
    std::uint8_t* m_base;
    std::size_t m_pos = 0;
    std::size_t m_at[kFieldCount] = {};
};

constexpr std::uint16_t Low16(std::int64_t v) {
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu);
}

// A stream's strh values; the other fields are the same for both streams.
struct StreamHeader {
    std::uint32_t type;
    std::uint32_t handler;
    std::uint32_t scale;
    std::uint32_t rate;
    std::uint32_t length;
    std::uint32_t suggested_buffer;
    std::uint32_t sample_size;
    std::uint16_t frame_right;
    std::uint16_t frame_bottom;
};

// The head of a stream list (strl_size counted from "strl") and its strh chunk.
constexpr void WriteStreamListHead(CBlockWriter& w, std::uint32_t strl_size, const StreamHeader& h, Field first) {
    const bool video = first == kFieldVideoStrlType;
    w.Fcc("LIST");
    w.U32(strl_size);  // strl size
    if (video) w.Mark(kFieldVideoStrlType);
    w.Fcc("strl");
    w.Mark(video ? kFieldVideoStrhId : kFieldAudioStrhId);
    w.Fcc("strh");
    w.U32(56);  // strh size
    w.Mark(video ? kFieldVideoStrhType : kFieldAudioStrhType);
    w.U32(h.type);  // fccType
    if (video) w.Mark(kFieldVideoStrhHandler);
    w.U32(h.handler);  // fccHandler
    w.U32(0);          // dwFlags
    w.U16(0);          // wPriority
    w.U16(0);          // wLanguage
    w.U32(0);          // dwInitialFrames
    if (video) w.Mark(kFieldVideoStrhScale);
    w.U32(h.scale);  // dwScale, patched when the file ends
    if (video) w.Mark(kFieldVideoStrhRate);
    w.U32(h.rate);  // dwRate
    w.U32(0);       // dwStart
    w.Mark(video ? kFieldVideoStrhLength : kFieldAudioStrhLength);
    w.U32(h.length);  // dwLength, patched when the file ends
    w.Mark(video ? kFieldVideoStrhSuggestedBuffer : kFieldAudioStrhSuggestedBuffer);
    w.U32(h.suggested_buffer);  // dwSuggestedBufferSize, patched when the file ends
    w.U32(0xFFFFFFFFu);         // dwQuality
    w.U32(h.sample_size);       // dwSampleSize
    w.U16(0);                   // rcFrame left
    w.U16(0);                   // rcFrame top
    w.U16(h.frame_right);       // rcFrame right
    w.U16(h.frame_bottom);      // rcFrame bottom
}

// The JUNK behind a stream's strf: room shaped like a super index for the stream's chunks, never filled.
// extra: bytes its strf took beyond the plain one, which the room gives up so that every later offset stays.
constexpr void WriteSuperIndexRoom(CBlockWriter& w, const char (&chunk_id)[5], std::uint32_t extra = 0) {
    w.Fcc("JUNK");
    w.U32(kSuperIndexJunkSize - extra);
    w.U16(4);         // wLongsPerEntry
    w.U8(0);          // bIndexSubType
    w.U8(0);          // bIndexType
    w.U32(0);         // nEntriesInUse
    w.Fcc(chunk_id);  // dwChunkId
    w.Zeros(kSuperIndexReserved - extra);
}

// The picture fields the two blocks share, known before anything is written.
struct VideoValues {
    std::uint32_t fourcc;
    std::int32_t width;
    std::int32_t height;
    std::int32_t framerate;
    std::uint32_t micro_sec_per_frame;
    std::int32_t max_bytes_per_sec;
    std::uint32_t size_image;
};

VideoValues MakeVideoValues(VideoCodec video_type, std::int32_t width, std::int32_t height, std::int32_t bitrate,
                            std::int32_t framerate) {
    VideoValues v{};
    v.fourcc = VideoFourCC(video_type);
    v.width = width;
    v.height = height;
    v.framerate = framerate;
    // A zero rate only reaches here when the caller skipped its defaults; no division by it.
    v.micro_sec_per_frame = framerate != 0 ? static_cast<std::uint32_t>(1000000 / framerate) : 0;
    v.max_bytes_per_sec = bitrate / 8;
    // width*height*3 kept in 32 bits: equal to the 32-bit width*height*24/8 wherever that does not
    // overflow, and still defined (the true size modulo 2^32) for absurd pictures.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;  // fits: |w*h| <= 2^62
    v.size_image = static_cast<std::uint32_t>((static_cast<std::uint64_t>(pixels) * 3u) & 0xFFFFFFFFu);
    return v;
}

// Bytes 0..4335: RIFF head, hdrl head, avih and the video stream list. Both blocks share them.
constexpr void WriteHeadAndVideoList(CBlockWriter& w, std::uint32_t riff_size, std::uint32_t hdrl_size,
                                     std::uint32_t streams, const VideoValues& v) {
    w.Fcc("RIFF");
    w.Mark(kFieldRiffSize);
    w.U32(riff_size);  // RIFF size, patched when the file ends
    w.Mark(kFieldRiffType);
    w.Fcc("AVI ");
    w.Mark(kFieldHdrlList);
    w.Fcc("LIST");
    w.U32(hdrl_size);  // hdrl list size
    w.Mark(kFieldHdrlType);
    w.Fcc("hdrl");

    w.Mark(kFieldAvihId);
    w.Fcc("avih");
    w.U32(56);  // avih size
    w.Mark(kFieldAvihMicroSecPerFrame);
    w.U32(v.micro_sec_per_frame);  // dwMicroSecPerFrame, patched when the file ends
    w.Mark(kFieldAvihMaxBytesPerSec);
    w.S32(v.max_bytes_per_sec);                                    // dwMaxBytesPerSec, patched when the file ends
    w.U32(0);                                                      // dwPaddingGranularity
    w.U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustCkType);  // dwFlags
    w.Mark(kFieldAvihTotalFrames);
    w.U32(0);  // dwTotalFrames, patched when the file ends
    w.U32(0);  // dwInitialFrames
    w.Mark(kFieldAvihStreams);
    w.U32(streams);  // dwStreams
    w.Mark(kFieldAvihSuggestedBuffer);
    w.U32(kSuggestedVideoBuffer);  // dwSuggestedBufferSize, patched when the file ends
    w.S32(v.width);                // dwWidth
    w.S32(v.height);               // dwHeight
    w.Zeros(16);                   // dwReserved[4]

    StreamHeader h{};
    h.type = MakeFourCC("vids");
    h.handler = v.fourcc;
    h.scale = 1;
    h.rate = static_cast<std::uint32_t>(v.framerate);  // patched when the file ends
    h.length = kInitialVideoLength;
    h.suggested_buffer = kSuggestedVideoBuffer;
    h.sample_size = 0;
    h.frame_right = Low16(v.width);
    h.frame_bottom = Low16(v.height);
    WriteStreamListHead(w, 4240, h, kFieldVideoStrlType);  // video strl size

    w.Fcc("strf");
    w.U32(40);            // strf size
    w.U32(40);            // biSize
    w.S32(v.width);       // biWidth
    w.S32(v.height);      // biHeight
    w.U16(1);             // biPlanes
    w.U16(24);            // biBitCount
    w.U32(v.fourcc);      // biCompression
    w.U32(v.size_image);  // biSizeImage
    w.U32(0);             // biXPelsPerMeter
    w.U32(0);             // biYPelsPerMeter
    w.U32(0);             // biClrUsed
    w.U32(0);             // biClrImportant

    WriteSuperIndexRoom(w, "00dc");
}

// odml JUNK, LIST INFO with the software tag, tail JUNK and the movi list head.
constexpr void WriteTail(CBlockWriter& w) {
    w.Fcc("JUNK");  // room shaped like the extended header, never filled
    w.U32(kOdmlJunkSize);
    w.Fcc("odml");
    w.Fcc("dmlh");
    w.U32(kOdmlReserved);
    w.Zeros(kOdmlReserved);

    w.Fcc("LIST");
    w.U32(24);  // INFO list size
    w.Fcc("INFO");
    w.Fcc("ISFT");
    w.U32(sizeof kSoftware);  // ISFT size: the text and its zero
    w.Bytes(kSoftware, sizeof kSoftware);
    w.U8(0);  // pad to even length

    w.Fcc("JUNK");
    w.U32(kTailJunkSize);
    w.Zeros(kTailJunkSize);

    w.Fcc("LIST");
    w.Mark(kFieldMoviListSize);
    w.U32(0);  // movi list size, patched when the file ends
    w.Fcc("movi");
}

// The audio stream's codec-dependent values.
struct AudioValues {
    std::uint32_t handler;
    std::uint32_t scale;
    std::uint32_t rate;
    std::uint32_t sample_size;
    std::uint16_t format_tag;
    std::uint32_t avg_bytes_per_sec;
    std::uint16_t block_align;
    std::uint16_t bits_per_sample;
    bool aac;
    std::array<std::uint8_t, 2> config;  // AAC: the AudioSpecificConfig behind the format
};

AudioValues MakeAudioValues(AudioCodec audio_type, std::int32_t samplerate, std::int32_t bits, std::int32_t channels) {
    AudioValues a{};
    if (audio_type == AudioCodec::kAac) {
        // One chunk per AAC frame of 1024 samples: a frame lasts dwScale / dwRate seconds, and the zero
        // sample size tells readers to count chunks, not bytes. The byte rate is only known once the file
        // is finished (see kAudioAvgBytesPerSec); the block alignment is the largest frame the format allows
        // (6144 bits per channel).
        a.handler = MakeFourCC("MP4A");
        a.scale = vx::avi::kAacFrameSamples;
        a.rate = static_cast<std::uint32_t>(samplerate);
        a.sample_size = 0;
        a.format_tag = vx::avi::kAacFormatTag;
        a.avg_bytes_per_sec = 0;
        a.block_align = channels >= 1 ? Low16(static_cast<std::int64_t>(768) * channels) : 0;
        a.bits_per_sample = Low16(bits);
        a.aac = true;
        a.config = vx::avi::AudioSpecificConfigOf(samplerate, channels);
    } else {  // G.711 mu-law, also for any other type
        a.handler = 1;
        a.scale = 1;
        a.rate = 8000;
        a.sample_size = 1;
        a.format_tag = 7;
        a.avg_bytes_per_sec = static_cast<std::uint32_t>(samplerate);
        a.block_align = 1;
        a.bits_per_sample = 8;
    }
    return a;
}

// Bytes 4336..8559 of the audio-and-video block: the audio stream list.
constexpr void WriteAudioList(CBlockWriter& w, const AudioValues& a, std::int32_t samplerate, std::int32_t channels) {
    StreamHeader h{};
    h.type = MakeFourCC("auds");
    h.handler = a.handler;
    h.scale = a.scale;
    h.rate = a.rate;
    h.length = kInitialAudioLength;
    h.suggested_buffer = kSuggestedAudioBuffer;
    h.sample_size = a.sample_size;
    WriteStreamListHead(w, 4216, h, kFieldAudioStrhId);  // audio strl size; no picture, rcFrame all zero

    // G.711: a WAVEFORMAT with wBitsPerSample, no cbSize. AAC: a WAVEFORMATEX whose codec data is the
    // AudioSpecificConfig, as decoders of raw AAC frames need it; its four more bytes come out of the JUNK
    // room behind it.
    const std::uint32_t extra = a.aac ? vx::avi::kAacFormatExtra : 0;
    w.Fcc("strf");
    w.Mark(kFieldAudioFormatSize);
    w.U32(16 + extra);  // strf size
    w.Mark(kFieldAudioFormatTag);
    w.U16(a.format_tag);     // wFormatTag
    w.U16(Low16(channels));  // nChannels
    w.Mark(kFieldAudioSamplesPerSec);
    w.S32(samplerate);  // nSamplesPerSec
    w.Mark(kFieldAudioAvgBytesPerSec);
    w.U32(a.avg_bytes_per_sec);  // nAvgBytesPerSec (AAC: patched when the file ends)
    w.U16(a.block_align);        // nBlockAlign
    w.U16(a.bits_per_sample);    // wBitsPerSample
    if (a.aac) {
        w.U16(static_cast<std::uint16_t>(a.config.size()));  // cbSize
        w.Mark(kFieldAudioCodecData);
        w.Bytes(a.config.data(), a.config.size());  // AudioSpecificConfig, patched when the file ends
    }

    WriteSuperIndexRoom(w, "01wb", extra);
}

// The two blocks, from their values.
constexpr void WriteAvBlock(CBlockWriter& w, const VideoValues& v, const AudioValues& a, std::int32_t samplerate,
                            std::int32_t channels) {
    WriteHeadAndVideoList(w, AVI_FILE_HEADER_AV::kSize - 8, 9864, 2, v);
    WriteAudioList(w, a, samplerate, channels);
    WriteTail(w);
}

constexpr void WriteVideoBlock(CBlockWriter& w, const VideoValues& v) {
    WriteHeadAndVideoList(w, AVI_FILE_HEADER_VIDEO::kSize - 8, 4584, 1, v);
    WriteTail(w);
}

constexpr CBlockWriter MeasureAvBlock() {
    CBlockWriter w(nullptr);
    WriteAvBlock(w, VideoValues{}, AudioValues{}, 0, 0);
    return w;
}

// The AV block with AAC, whose format block is the larger one.
constexpr CBlockWriter MeasureAacBlock() {
    CBlockWriter w(nullptr);
    AudioValues a{};
    a.aac = true;
    WriteAvBlock(w, VideoValues{}, a, 0, 0);
    return w;
}

constexpr CBlockWriter MeasureVideoBlock() {
    CBlockWriter w(nullptr);
    WriteVideoBlock(w, VideoValues{});
    return w;
}

// The layout as the writers make it: the block sizes and every named offset.
constexpr CBlockWriter kAv = MeasureAvBlock();
constexpr CBlockWriter kVideo = MeasureVideoBlock();
static_assert(kAv.Size() == AVI_FILE_HEADER_AV::kSize);
static_assert(kVideo.Size() == AVI_FILE_HEADER_VIDEO::kSize);

// The head up to the video stream list is the same in both blocks.
constexpr bool SameInBoth(Field f, std::uint32_t at) { return kAv.At(f) == at && kVideo.At(f) == at; }
static_assert(SameInBoth(kFieldRiffSize, vx::avi::kRiffSize));
static_assert(SameInBoth(kFieldRiffType, vx::avi::kRiffType));
static_assert(SameInBoth(kFieldHdrlList, vx::avi::kHdrlList));
static_assert(SameInBoth(kFieldHdrlType, vx::avi::kHdrlType));
static_assert(SameInBoth(kFieldAvihId, vx::avi::kAvihId));
static_assert(SameInBoth(kFieldAvihMicroSecPerFrame, vx::avi::kAvihMicroSecPerFrame));
static_assert(SameInBoth(kFieldAvihTotalFrames, vx::avi::kAvihTotalFrames));
static_assert(SameInBoth(kFieldAvihStreams, vx::avi::kAvihStreams));
static_assert(SameInBoth(kFieldAvihMaxBytesPerSec, vx::avi::kAvihMaxBytesPerSec));
static_assert(SameInBoth(kFieldAvihSuggestedBuffer, vx::avi::kAvihSuggestedBuffer));
static_assert(SameInBoth(kFieldVideoStrhSuggestedBuffer, vx::avi::kVideoStrhSuggestedBuffer));
static_assert(kAv.At(kFieldAudioStrhSuggestedBuffer) == vx::avi::kAudioStrhSuggestedBuffer);
static_assert(SameInBoth(kFieldVideoStrlType, vx::avi::kVideoStrlType));
static_assert(SameInBoth(kFieldVideoStrhId, vx::avi::kVideoStrhId));
static_assert(SameInBoth(kFieldVideoStrhType, vx::avi::kVideoStrhType));
static_assert(SameInBoth(kFieldVideoStrhHandler, vx::avi::kVideoStrhHandler));
static_assert(SameInBoth(kFieldVideoStrhScale, vx::avi::kVideoStrhScale));
static_assert(SameInBoth(kFieldVideoStrhRate, vx::avi::kVideoStrhRate));
static_assert(SameInBoth(kFieldVideoStrhLength, vx::avi::kVideoStrhLength));
static_assert(kAv.At(kFieldAudioStrhId) == vx::avi::kAudioStrhId);
static_assert(kAv.At(kFieldAudioStrhType) == vx::avi::kAudioStrhType);
static_assert(kAv.At(kFieldAudioStrhLength) == vx::avi::kAudioStrhLength);
static_assert(kAv.At(kFieldAudioFormatTag) == vx::avi::kAudioFormatTag);
static_assert(kAv.At(kFieldAudioFormatSize) == vx::avi::kAudioFormatSize);
constexpr CBlockWriter kAacAv = MeasureAacBlock();
static_assert(kAacAv.Size() == AVI_FILE_HEADER_AV::kSize);
static_assert(kAacAv.At(kFieldAudioCodecData) == vx::avi::kAudioCodecData);
static_assert(kAacAv.At(kFieldMoviListSize) == kAv.At(kFieldMoviListSize));
static_assert(kAv.At(kFieldAudioSamplesPerSec) == vx::avi::kAudioSamplesPerSec);
static_assert(kAv.At(kFieldAudioAvgBytesPerSec) == vx::avi::kAudioAvgBytesPerSec);
static_assert(kAv.At(kFieldMoviListSize) == vx::avi::kMoviListSizeAtAV);
static_assert(kVideo.At(kFieldMoviListSize) == vx::avi::kMoviListSizeAtVideo);

}  // namespace

void AVI_IDX1_ENTRY::WriteTo(std::uint8_t* p) const {
    vx::PutLE32(p, ckid);
    vx::PutLE32(p + 4, dwFlags);
    vx::PutLE32(p + 8, dwChunkOffset);
    vx::PutLE32(p + 12, dwChunkLength);
}

void init_avi_header(AVI_FILE_HEADER_AV* block, VideoCodec video_type, AudioCodec audio_type, std::int32_t width,
                     std::int32_t height, std::int32_t bitrate, std::int32_t framerate, std::int32_t samplerate,
                     std::int32_t bits, std::int32_t channels) {
    VX_TRACE("init_avi_header", nullptr, "video type= %d(1 H264,0MPEG4), audio type=%d(1 AAC 0 G711)",
             static_cast<int>(video_type), static_cast<int>(audio_type));
    if (block == nullptr) {
        return;
    }
    CBlockWriter w(block->bytes);
    WriteAvBlock(w, MakeVideoValues(video_type, width, height, bitrate, framerate),
                 MakeAudioValues(audio_type, samplerate, bits, channels), samplerate, channels);
}

void init_avi_header_video(AVI_FILE_HEADER_VIDEO* block, VideoCodec video_type, std::int32_t width, std::int32_t height,
                           std::int32_t bitrate, std::int32_t framerate) {
    if (block == nullptr) {
        return;
    }
    CBlockWriter w(block->bytes);
    WriteVideoBlock(w, MakeVideoValues(video_type, width, height, bitrate, framerate));
}

namespace vx::avi {

std::uint32_t AacByteRate(std::uint64_t payload, std::uint32_t frames, std::int32_t samplerate) {
    if (frames == 0 || samplerate <= 0) return 0;
    const double played = static_cast<double>(frames) * kAacFrameSamples / samplerate;
    const double rate = static_cast<double>(payload) / played + 0.5;
    return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
}

namespace {

// The sizes readers plan their reads by (DirectShow's splitter sizes its buffers so): each stream's largest
// chunk, the file's in the main header; and dwMaxBytesPerSec, the chunks' bytes over the time the video
// plays at the rate the block declares, when that is above the configured rate the block holds. A stream
// without chunks keeps what the block was built with.
void PutChunkSizes(std::uint8_t* block, bool av, const FileTotals& t) {
    if (t.largestVideo > 0) vx::PutLE32(block + kVideoStrhSuggestedBuffer, t.largestVideo);
    if (av && t.largestAudio > 0) vx::PutLE32(block + kAudioStrhSuggestedBuffer, t.largestAudio);
    const std::uint32_t largest = t.largestVideo > t.largestAudio ? t.largestVideo : t.largestAudio;
    if (largest > 0) vx::PutLE32(block + kAvihSuggestedBuffer, largest);
    const std::uint32_t scale = vx::GetLE32(block + kVideoStrhScale);
    const std::uint32_t rate = vx::GetLE32(block + kVideoStrhRate);
    if (t.videoFrames == 0 || scale == 0 || rate == 0) return;
    const double seconds = static_cast<double>(t.videoFrames) * scale / rate;
    const double measured = static_cast<double>(t.moviBytes) / seconds + 0.5;
    if (measured > vx::GetLE32(block + kAvihMaxBytesPerSec)) {
        vx::PutLE32(block + kAvihMaxBytesPerSec,
                    measured >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(measured));
    }
}

}  // namespace

std::uint32_t AudioStreamLength(const std::uint8_t* block, std::uint32_t frames, std::uint64_t bytes) {
    if (vx::GetLE16(block + kAudioFormatTag) == kAacFormatTag) return frames;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

void FinishBlock(std::uint8_t* block, bool av, const FileTotals& totals) {
    const std::uint32_t blockSize =
        static_cast<std::uint32_t>(av ? AVI_FILE_HEADER_AV::kSize : AVI_FILE_HEADER_VIDEO::kSize);
    vx::PutLE32(block + kAvihTotalFrames, totals.videoFrames);
    vx::PutLE32(block + kVideoStrhLength, totals.videoFrames);
    if (av) {
        vx::PutLE32(block + kAudioStrhLength, AudioStreamLength(block, totals.audioFrames, totals.audioBytes));
        if (vx::GetLE16(block + kAudioFormatTag) == kAacFormatTag) {
            const std::int32_t samplerate = vx::GetLE32Signed(block + kAudioSamplesPerSec);
            vx::PutLE32(block + kAudioAvgBytesPerSec, AacByteRate(totals.audioBytes, totals.audioFrames, samplerate));
        }
    }
    PutChunkSizes(block, av, totals);
    vx::PutLE32(block + (av ? kMoviListSizeAtAV : kMoviListSizeAtVideo), totals.moviBytes + 4);
    vx::PutLE32(block + kRiffSize, blockSize - 8 + totals.moviBytes + totals.idx1Bytes);
}

void SetBlockFrameRate(std::uint8_t* block, std::uint32_t rate, std::uint32_t scale) {
    if (rate < 1) rate = 1;
    if (scale < 1) scale = 1;
    vx::PutLE32(block + kAvihMicroSecPerFrame, static_cast<std::uint32_t>(1000000ull * scale / rate));
    vx::PutLE32(block + kVideoStrhScale, scale);
    vx::PutLE32(block + kVideoStrhRate, rate);
}

}  // namespace vx::avi
