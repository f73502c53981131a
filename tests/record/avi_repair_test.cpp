// Repair of temporary AVI files left by a recording that died: recordings cut by hand at chunk boundaries,
// inside chunk heads and data, behind zeroed blocks; files that must stay untouched; a repaired file as a
// fixed point; real encoded media read back with ffprobe.
#include "record/AviRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "record/AviHeader.h"
#include "test_riff.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kMpeg4 = 0, kH264 = 1, kH265 = 2;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A unit behind a start code, filled to n bytes with a value that forms no start code.
Bytes Unit(std::initializer_list<std::uint8_t> head, std::size_t n) {
    Bytes b;
    b.reserve(4 + head.size() + n);  // one allocation (GCC 12 misjudges the bounds of growing insert)
    for (const std::uint8_t c : {0, 0, 0, 1}) b.push_back(c);
    for (const std::uint8_t c : head) b.push_back(c);
    if (b.size() < n) b.resize(n, 0xAB);
    return b;
}

Bytes H264Key(std::size_t n) { return Cat({Unit({0x67, 0x42}, 12), Unit({0x68, 0xCE}, 8), Unit({0x65, 0x88}, n)}); }
Bytes H264Delta(std::size_t n) { return Unit({0x41, 0x9A}, n); }
// VPS, SPS, PPS, then an IDR_W_RADL (19), a CRA (21) or a TRAIL_R (1) slice.
Bytes H265Params() { return Cat({Unit({0x40, 0x01}, 10), Unit({0x42, 0x01}, 10), Unit({0x44, 0x01}, 8)}); }
Bytes H265Slice(std::uint8_t type, std::size_t n) { return Unit({static_cast<std::uint8_t>(type << 1), 0x01}, n); }
// Visual object layer, then a VOP whose coding type (top two bits) is I (0) or P (1).
Bytes Mpeg4Vol() { return Unit({0x20, 0x08}, 18); }
Bytes Mpeg4Vop(int codingType, std::size_t n) {
    return Unit({0xB6, static_cast<std::uint8_t>(codingType << 6 | 0x11)}, n);
}
Bytes Audio(std::size_t n) { return Bytes(n, 0x7F); }

Bytes Block(bool audio, std::int32_t videoType) {
    if (audio) {
        auto b = std::make_unique<AVI_FILE_HEADER_AV>();
        std::memset(b->bytes, 0, sizeof b->bytes);
        init_avi_header(b.get(), static_cast<VideoCodec>(videoType), AudioCodec::kG711, 1280, 720, 2000000, 25, 8000, 8,
                        1);
        return Bytes(b->bytes, b->bytes + sizeof b->bytes);
    }
    auto b = std::make_unique<AVI_FILE_HEADER_VIDEO>();
    init_avi_header_video(b.get(), static_cast<VideoCodec>(videoType), 1280, 720, 2000000, 25);
    return Bytes(b->bytes, b->bytes + sizeof b->bytes);
}

struct Chunk {
    const char* fcc;
    Bytes data;
};

// padded: a zero byte after odd data, as files are written now; older files have none.
void AppendChunk(Bytes& out, const char* fcc, const Bytes& data, bool padded = true) {
    out.insert(out.end(), fcc, fcc + 4);
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    if (padded && n % 2 != 0) out.push_back(0);
}

// What a killed writer leaves: the first header block, whole chunks, then tail.
Bytes CrashedFile(const Bytes& block, const std::vector<Chunk>& chunks, const Bytes& tail, bool padded = true) {
    Bytes out = block;
    for (const Chunk& c : chunks) AppendChunk(out, c.fcc, c.data, padded);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The head of a chunk announcing length bytes, with only `have` of them.
Bytes PartialChunk(const char* fcc, std::uint32_t length, std::size_t have) {
    Bytes out;
    AppendChunk(out, fcc, Bytes(length, 0x5A));
    out.resize(8 + have);
    return out;
}

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class AviRepair : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A random part keeps runs of other build folders at the same time out of each other's way.
        m_dir = fs::path(::testing::TempDir()) /
                (std::string("vx_repair_") + info->name() + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// ---- key pictures recognised from the data ----

TEST(AviRepairKeyFrames, FirstPictureOfTheDataDecides) {
    const std::uint32_t h264 = MakeFourCC("H264"), h265 = MakeFourCC("H265"), xvid = MakeFourCC("XVID");
    struct Case {
        const char* name;
        std::uint32_t fcc;
        Bytes data;
        bool key;
    } cases[] = {
        {"h264 parameter sets and IDR", h264, H264Key(100), true},
        {"h264 IDR alone, three-byte start code", h264, {0, 0, 1, 0x65, 0x88, 0x80}, true},
        {"h264 non-IDR slice", h264, H264Delta(100), false},
        {"h264 SEI then non-IDR slice", h264, Cat({Unit({0x06, 0x05}, 30), H264Delta(50)}), false},
        {"h264 non-IDR slice before a later IDR", h264, Cat({H264Delta(20), Unit({0x65}, 20)}), false},
        {"h264 parameter sets only", h264, Cat({Unit({0x67}, 12), Unit({0x68}, 8)}), false},
        {"h264 without start code", h264, Bytes{0x65, 0x88, 0x80, 0x00}, false},
        {"h264 start code at the very end", h264, Bytes{0xAB, 0, 0, 1}, false},
        {"h265 IDR_W_RADL", h265, Cat({H265Params(), H265Slice(19, 40)}), true},
        {"h265 IDR_N_LP", h265, H265Slice(20, 40), true},
        {"h265 CRA", h265, H265Slice(21, 40), true},
        {"h265 BLA_W_LP", h265, H265Slice(16, 40), true},
        {"h265 TRAIL_R", h265, H265Slice(1, 40), false},
        {"h265 RASL_N", h265, H265Slice(8, 40), false},
        {"h265 parameter sets only", h265, H265Params(), false},
        {"mpeg4 VOL and I-VOP", xvid, Cat({Mpeg4Vol(), Mpeg4Vop(0, 60)}), true},
        {"mpeg4 P-VOP", xvid, Mpeg4Vop(1, 60), false},
        {"mpeg4 B-VOP", xvid, Mpeg4Vop(2, 60), false},
        {"mpeg4 VOP start code without its coding byte", xvid, Bytes{0, 0, 1, 0xB6}, false},
        {"IDR data under an unknown fourcc", MakeFourCC("MJPG"), H264Key(100), false},
        {"IDR data under the H.265 fourcc", h265, Unit({0x65, 0x88}, 40), false},
        {"empty", h264, Bytes{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKeyFrameData(c.fcc, c.data.data(), c.data.size()), c.key) << c.name;
    }
}

// ---- crashed recordings ----

struct CrashCase {
    const char* name;
    bool audio;
    std::int32_t videoType;
    std::vector<Chunk> chunks;
    Bytes tail;                        // what lies behind the last whole chunk
    std::vector<std::uint32_t> flags;  // expected index flags, one per chunk
};

std::vector<CrashCase> CrashCases() {
    return {
        {"av_h264_cut_inside_frame_data",
         true,
         kH264,
         {{"00dc", H264Key(1020)},
          {"00dc", H264Delta(501)},
          {"01wb", Audio(160)},
          {"00dc", H264Key(300)},
          {"01wb", Audio(161)},
          {"00dc", H264Delta(77)}},
         PartialChunk("00dc", 5000, 100),
         {0x10, 0, 0x10, 0x10, 0x10, 0}},
        {"video_h265_cut_inside_chunk_head",
         false,
         kH265,
         {{"00dc", Cat({H265Params(), H265Slice(19, 900)})},
          {"00dc", H265Slice(1, 333)},
          {"00dc", H265Slice(21, 250)},
          {"00dc", H265Slice(0, 91)}},
         Bytes{'0', '0', 'd', 'c', 0x10},
         {0x10, 0, 0x10, 0}},
        {"video_mpeg4_zeroed_block_behind",
         false,
         kMpeg4,
         {{"00dc", Cat({Mpeg4Vol(), Mpeg4Vop(0, 700)})}, {"00dc", Mpeg4Vop(1, 123)}, {"00dc", Mpeg4Vop(0, 456)}},
         Bytes(4096, 0),
         {0x10, 0, 0x10}},
        {"av_cut_exactly_after_a_chunk",
         true,
         kH264,
         {{"00dc", H264Key(97)}, {"01wb", Audio(160)}, {"00dc", H264Delta(40)}},
         Bytes{},
         {0x10, 0x10, 0}},
        {"av_first_chunk_counts_as_key_whatever_it_holds",
         true,
         kH264,
         {{"00dc", H264Delta(200)}, {"00dc", H264Delta(201)}, {"01wb", Audio(80)}},
         Bytes{},
         {0x10, 0, 0x10}},
        {"video_only_audio_chunk_is_not_ours",
         false,
         kH264,
         {{"00dc", H264Key(64)}, {"00dc", H264Delta(65)}},
         PartialChunk("01wb", 160, 160),
         {0x10, 0}},
        {"av_cut_right_after_odd_data",
         true,
         kH264,
         {{"00dc", H264Key(97)}, {"00dc", H264Delta(40)}, {"01wb", Audio(161)}},
         Bytes{},
         {0x10, 0, 0x10}},
    };
}

// Each case in the padded layout files are written in, in the older layout without pad bytes, and padded
// with the last pad byte cut off (it comes back: the file keeps its layout).
TEST_F(AviRepair, CrashedRecordingsKeepEveryWholeChunk) {
    struct Layout {
        const char* name;
        bool padded;
        bool lastPadCut;
    };
    const Layout layouts[] = {{"padded", true, false}, {"unpadded", false, false}, {"last_pad_cut", true, true}};
    for (const Layout& layout : layouts)
        for (const CrashCase& c : CrashCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + layout.name);
            const bool lastOdd = !c.chunks.empty() && c.chunks.back().data.size() % 2 != 0;
            if (layout.lastPadCut && (!lastOdd || !c.tail.empty())) continue;
            const Bytes block = Block(c.audio, c.videoType);
            const std::string stem = std::string(c.name) + "_" + layout.name;
            const std::string tmp = Path(stem + ".avi.tmp");
            Bytes crashed = CrashedFile(block, c.chunks, c.tail, layout.padded);
            if (layout.lastPadCut) crashed.pop_back();
            WriteFile(tmp, crashed);

            const RepairResult r = RepairAviFile(tmp);
            ASSERT_EQ(r.status, RepairStatus::kRepaired) << r.message;
            EXPECT_EQ(r.finalPath, Path(stem + ".avi"));
            EXPECT_FALSE(fs::exists(tmp));
            ASSERT_TRUE(fs::exists(r.finalPath));

            vx::test::riff::Options options;
            options.pad_movi_chunks = layout.padded;
            const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(r.finalPath, options);
            ASSERT_TRUE(f.Ok()) << f.ErrorText();
            EXPECT_EQ(f.CheckIndex(), "");
            const Bytes got = f.Bytes();

            // Every chunk kept byte for byte, in order, and nothing else in the movi list.
            const auto movi = f.MoviChunks();
            ASSERT_EQ(movi.size(), c.chunks.size());
            std::uint32_t video = 0, audio = 0, audioBytes = 0, keys = 0, largestVideo = 0, largestAudio = 0;
            std::uint64_t moviBytes = 0;
            for (std::size_t i = 0; i < c.chunks.size(); ++i) {
                EXPECT_EQ(movi[i]->id, c.chunks[i].fcc) << i;
                EXPECT_EQ(Bytes(got.begin() + static_cast<std::ptrdiff_t>(movi[i]->data),
                                got.begin() + static_cast<std::ptrdiff_t>(movi[i]->End())),
                          c.chunks[i].data)
                    << i;
                moviBytes += 8 + c.chunks[i].data.size() + (layout.padded ? c.chunks[i].data.size() % 2 : 0);
                const auto length = static_cast<std::uint32_t>(c.chunks[i].data.size());
                if (std::strcmp(c.chunks[i].fcc, "00dc") == 0) {
                    ++video;
                    keys += c.flags[i] != 0;
                    largestVideo = std::max(largestVideo, length);
                } else {
                    ++audio;
                    audioBytes += length;
                    largestAudio = std::max(largestAudio, length);
                }
            }
            std::vector<std::uint32_t> flags;
            for (const vx::test::riff::Idx1Entry& e : f.Index()) flags.push_back(e.flags);
            EXPECT_EQ(flags, c.flags);
            EXPECT_EQ(f.Find("idx1") != nullptr, !c.chunks.empty());
            EXPECT_EQ(f.MoviPadding(), (4 - moviBytes % 4) % 4);

            // The header says what the writer would have said; every other byte of the block is as first written.
            const std::uint32_t moviSizeAt = c.audio ? vx::avi::kMoviListSizeAtAV : vx::avi::kMoviListSizeAtVideo;
            EXPECT_EQ(U32(got, vx::avi::kAvihTotalFrames), video);
            EXPECT_EQ(U32(got, vx::avi::kVideoStrhLength), video);
            if (c.audio) {
                EXPECT_EQ(U32(got, vx::avi::kAudioStrhLength), audioBytes);  // G.711: samples, one a byte
            }
            EXPECT_EQ(U32(got, moviSizeAt), moviBytes + f.MoviPadding() + 4);
            EXPECT_EQ(U32(got, vx::avi::kRiffSize), got.size() - 8);
            // The buffer sizes of the chunks kept (the 2 Mbit/s configured rate is above theirs).
            const std::uint32_t largest = std::max(largestVideo, largestAudio);
            std::vector<std::uint32_t> sized;
            if (largestVideo > 0) {
                EXPECT_EQ(U32(got, vx::avi::kVideoStrhSuggestedBuffer), largestVideo);
                sized.push_back(vx::avi::kVideoStrhSuggestedBuffer);
            }
            if (c.audio && largestAudio > 0) {
                EXPECT_EQ(U32(got, vx::avi::kAudioStrhSuggestedBuffer), largestAudio);
                sized.push_back(vx::avi::kAudioStrhSuggestedBuffer);
            }
            if (largest > 0) {
                EXPECT_EQ(U32(got, vx::avi::kAvihSuggestedBuffer), largest);
                sized.push_back(vx::avi::kAvihSuggestedBuffer);
            }
            EXPECT_EQ(U32(got, vx::avi::kAvihMaxBytesPerSec), 250000u);
            for (std::size_t at = 0; at < block.size(); at += 4) {
                if (at == vx::avi::kAvihTotalFrames || at == vx::avi::kVideoStrhLength || at == moviSizeAt ||
                    at == vx::avi::kRiffSize || (c.audio && at == vx::avi::kAudioStrhLength) ||
                    std::find(sized.begin(), sized.end(), at) != sized.end()) {
                    continue;
                }
                ASSERT_EQ(U32(got, at), U32(block, at)) << "header offset " << at;
            }

            EXPECT_EQ(r.videoChunks, video);
            EXPECT_EQ(r.audioChunks, audio);
            EXPECT_EQ(r.keyFrames, keys);
            EXPECT_EQ(r.keptBytes, moviBytes);
            EXPECT_EQ(r.droppedBytes, c.tail.size());
        }
}

// AAC's byte rate is only known when a file ends: the repair works it out from the audio frames it kept,
// as the writer would have (the data bytes over 1024 samples a frame, pad bytes not counted).
TEST_F(AviRepair, AacByteRateIsMeasuredFromTheFramesKept) {
    auto b = std::make_unique<AVI_FILE_HEADER_AV>();
    std::memset(b->bytes, 0, sizeof b->bytes);
    init_avi_header(b.get(), VideoCodec::kH264, AudioCodec::kAac, 1280, 720, 2000000, 25, 48000, 16, 1);
    const Bytes block(b->bytes, b->bytes + sizeof b->bytes);
    ASSERT_EQ(U32(block, vx::avi::kAudioAvgBytesPerSec), 0u);
    // Files of earlier versions: a WAVEFORMAT without codec data, the JUNK room 4 bytes larger.
    Bytes older = block;
    vx::PutLE32(older.data() + vx::avi::kAudioFormatSize, 16);
    std::memcpy(older.data() + 4436, "JUNK", 4);
    vx::PutLE32(older.data() + 4440, 4116);
    std::fill(older.begin() + 4444, older.begin() + 4452, 0);
    vx::PutLE16(older.data() + 4444, 4);
    std::memcpy(older.data() + 4452, "01wb", 4);
    std::fill(older.begin() + 4456, older.begin() + 8560, 0);
    for (const Bytes* form : std::vector<const Bytes*>{&block, &older}) {
        SCOPED_TRACE(form == &block ? "with codec data" : "older form");
        const std::string tmp = Path(form == &block ? "aac.avi.tmp" : "aac_older.avi.tmp");
        WriteFile(tmp, CrashedFile(*form,
                                   {{"00dc", H264Key(500)},
                                    {"01wb", Audio(301)},
                                    {"01wb", Audio(250)},
                                    {"01wb", Audio(199)},
                                    {"00dc", H264Delta(99)}},
                                   PartialChunk("01wb", 300, 17)));

        const RepairResult r = RepairAviFile(tmp);
        ASSERT_EQ(r.status, RepairStatus::kRepaired) << r.message;
        const Bytes got = ReadFile(r.finalPath);
        ASSERT_GE(got.size(), form->size());
        EXPECT_EQ(U32(got, vx::avi::kAudioAvgBytesPerSec), 11719u);  // 750 bytes in 3 x 1024 / 48000 s
        EXPECT_EQ(U32(got, vx::avi::kAudioStrhLength), 3u);          // AAC: frames
        EXPECT_EQ(U32(got, vx::avi::kAudioFormatSize), U32(*form, vx::avi::kAudioFormatSize));
        vx::test::riff::Options options;
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::Parse(got, options);
        EXPECT_TRUE(f.Ok()) << f.ErrorText();
    }
    EXPECT_EQ(vx::avi::AacByteRate(750, 3, 48000), 11719u);
    EXPECT_EQ(vx::avi::AacByteRate(750, 0, 48000), 0u);
}

// A repaired file is a fixed point: renamed back it is only renamed again, and the damage an interrupted
// repair (or an interrupted writer) can leave is repaired to the very same bytes.
TEST_F(AviRepair, RepairedFileIsAFixedPoint) {
    const CrashCase c = CrashCases()[0];
    const Bytes block = Block(true, kH264);
    const std::string tmp = Path("a.avi.tmp"), fin = Path("a.avi");
    WriteFile(tmp, CrashedFile(block, c.chunks, c.tail));
    const RepairResult first = RepairAviFile(tmp);
    ASSERT_EQ(first.status, RepairStatus::kRepaired);
    const Bytes repaired = ReadFile(fin);
    const std::size_t moviEnd = block.size() + first.keptBytes;  // the six chunks, before the padding
    const std::size_t pad = (4 - first.keptBytes % 4) % 4;
    ASSERT_EQ(repaired.size(), moviEnd + pad + 8 + 16 * 6);

    struct Damage {
        const char* name;
        Bytes file;
        RepairStatus status;
    };
    Bytes cutInIndex(repaired.begin(), repaired.end() - 7);
    Bytes noIndex(repaired.begin(), repaired.begin() + static_cast<std::ptrdiff_t>(moviEnd));
    Bytes badEntry = repaired;
    badEntry[moviEnd + pad + 8 + 16 + 8] ^= 0x01;  // second entry's offset
    Bytes longIndex = repaired;
    longIndex.insert(longIndex.end(), 16, 0);
    Bytes initialHeader = repaired;
    std::copy(block.begin(), block.end(), initialHeader.begin());
    const Damage damages[] = {
        {"complete under its temporary name", repaired, RepairStatus::kRenamed},
        {"index cut short", cutInIndex, RepairStatus::kRepaired},
        {"header final, padding and index missing", noIndex, RepairStatus::kRepaired},
        {"index entry that names no chunk", badEntry, RepairStatus::kRepaired},
        {"bytes behind the index", longIndex, RepairStatus::kRepaired},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        fs::remove(fin);
        WriteFile(tmp, d.file);
        const RepairResult r = RepairAviFile(tmp);
        EXPECT_EQ(r.status, d.status) << r.message;
        EXPECT_EQ(r.videoChunks, 4u);
        EXPECT_EQ(r.audioChunks, 2u);
        EXPECT_FALSE(fs::exists(tmp));
        EXPECT_EQ(ReadFile(fin), repaired);
    }

    // A valid index with the header as first written (the writer died between index and header): untouched.
    fs::remove(fin);
    WriteFile(tmp, initialHeader);
    const RepairResult r = RepairAviFile(tmp);
    EXPECT_EQ(r.status, RepairStatus::kComplete) << r.message;
    EXPECT_FALSE(fs::exists(fin));
    EXPECT_EQ(ReadFile(tmp), initialHeader);
}

TEST_F(AviRepair, FilesThatAreNotCrashedRecordingsStayUntouched) {
    const Bytes crashed = CrashedFile(Block(true, kH264), CrashCases()[0].chunks, PartialChunk("00dc", 90, 9));
    Bytes notAvi = crashed;
    std::memcpy(&notAvi[8], "AVIX", 4);
    Bytes threeStreams = crashed;
    threeStreams[56] = 3;
    Bytes avMissingMovi = crashed;
    std::memcpy(&avMissingMovi[vx::avi::kMoviListSizeAtAV + 4], "rec ", 4);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        const char* existingFinal;  // created beside it first, or null
        RepairStatus status;
    } cases[] = {
        {"finished file", "done.avi", crashed, nullptr, RepairStatus::kNotTemporary},
        {"final name taken", "taken.avi.tmp", crashed, "taken.avi", RepairStatus::kTargetExists},
        {"empty file", "empty.avi.tmp", Bytes{}, nullptr, RepairStatus::kNotRecognized},
        {"shorter than a header block", "short.avi.tmp", Bytes(crashed.begin(), crashed.begin() + 5000), nullptr,
         RepairStatus::kNotRecognized},
        {"another RIFF form", "form.avi.tmp", notAvi, nullptr, RepairStatus::kNotRecognized},
        {"another stream count", "streams.avi.tmp", threeStreams, nullptr, RepairStatus::kNotRecognized},
        {"no movi list where ours has it", "movi.avi.tmp", avMissingMovi, nullptr, RepairStatus::kNotRecognized},
        {"nothing but the suffix", ".tmp", crashed, nullptr, RepairStatus::kNotTemporary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.file);
        WriteFile(path, c.bytes);
        const Bytes other = {1, 2, 3};
        if (c.existingFinal != nullptr) WriteFile(Path(c.existingFinal), other);
        const RepairResult r = RepairAviFile(path);
        EXPECT_EQ(r.status, c.status) << r.message;
        EXPECT_FALSE(r.Changed());
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(ReadFile(path), c.bytes);
        if (c.existingFinal != nullptr) {
            EXPECT_EQ(ReadFile(Path(c.existingFinal)), other);
        }
    }
    EXPECT_EQ(RepairAviFile(Path("missing.avi.tmp")).status, RepairStatus::kIoError);
}

// Damage inside the chunks, at several places, in both layouts: the walk finds its way again at the next
// chunk of ours and keeps every whole chunk behind the damage; the damaged bytes become a JUNK chunk, so
// every offset stays true, and the repaired file is a fixed point.
TEST_F(AviRepair, DamagedChunksAreSkippedAndEveryWholeChunkBehindThemKept) {
    std::vector<Chunk> chunks;
    for (int i = 0; i < 24; ++i) {
        chunks.push_back({"00dc", i % 8 == 0 ? H264Key(400 + 3 * i) : H264Delta(151 + 2 * i)});
        chunks.push_back({"01wb", Audio(i % 3 == 0 ? 161 : 160)});
    }
    struct Damage {
        const char* name;
        std::size_t drops;                                                    // chunks lost from the damaged one on
        std::function<void(Bytes&, std::size_t at, std::size_t span)> apply;  // at, span: the damaged chunk
    } damages[] = {
        {"length destroyed", 1,
         [](Bytes& b, std::size_t at, std::size_t) {
             for (int i = 4; i < 8; ++i) b[at + i] = 0xFF;
         }},
        {"length made smaller", 1,
         [](Bytes& b, std::size_t at, std::size_t) {
             b[at + 4] = 3;
             b[at + 5] = b[at + 6] = b[at + 7] = 0;
         }},
        {"length made larger", 1, [](Bytes& b, std::size_t at, std::size_t) { b[at + 5] += 1; }},
        {"id destroyed", 1, [](Bytes& b, std::size_t at, std::size_t) { std::memcpy(&b[at], "x0dc", 4); }},
        {"head and half the data zeroed", 1,
         [](Bytes& b, std::size_t at, std::size_t span) {
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + span / 2), 0);
         }},
        {"zeros from inside it into the next chunk", 2,
         [](Bytes& b, std::size_t at, std::size_t span) {
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(at + span / 2),
                       b.begin() + static_cast<std::ptrdiff_t>(at + span + 20), 0);
         }},
        {"garbage over its end and the next head", 2,
         [](Bytes& b, std::size_t at, std::size_t span) {
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(at + span - 10),
                       b.begin() + static_cast<std::ptrdiff_t>(at + span + 12), 0x5A);
         }},
    };
    // Chunk numbers: near the start, a tenth in, the middle, near the end.
    const std::size_t places[] = {1, 10, 30, 44};
    for (const bool padded : {true, false}) {
        for (const Damage& d : damages) {
            for (const std::size_t place : places) {
                SCOPED_TRACE(std::string(d.name) + " at chunk " + std::to_string(place) +
                             (padded ? ", padded" : ", unpadded"));
                const Bytes block = Block(true, kH264);
                Bytes file = CrashedFile(block, chunks, PartialChunk("00dc", 900, 300), padded);
                std::size_t at = block.size();
                for (std::size_t i = 0; i < place; ++i) {
                    at += 8 + chunks[i].data.size() + (padded ? chunks[i].data.size() % 2 : 0);
                }
                d.apply(file, at, 8 + chunks[place].data.size());
                std::vector<Chunk> kept = chunks;
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(place),
                           kept.begin() + static_cast<std::ptrdiff_t>(place + d.drops));
                const std::string tmp = Path("damaged.avi.tmp"), fin = Path("damaged.avi");
                fs::remove(fin);
                WriteFile(tmp, file);

                const RepairResult r = RepairAviFile(tmp);
                ASSERT_EQ(r.status, RepairStatus::kRepaired) << r.message;
                vx::test::riff::Options options;
                options.pad_movi_chunks = padded;
                const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(fin, options);
                ASSERT_TRUE(f.Ok()) << f.ErrorText();
                EXPECT_EQ(f.CheckIndex(), "");
                std::vector<const vx::test::riff::Chunk*> got;
                for (const vx::test::riff::Chunk* c : f.MoviChunks()) {
                    if (c->id != "JUNK") got.push_back(c);
                }
                ASSERT_EQ(got.size(), kept.size());
                for (std::size_t i = 0; i < kept.size(); ++i) {
                    ASSERT_EQ(got[i]->id, kept[i].fcc) << i;
                    ASSERT_EQ(Bytes(f.Bytes().begin() + static_cast<std::ptrdiff_t>(got[i]->data),
                                    f.Bytes().begin() + static_cast<std::ptrdiff_t>(got[i]->End())),
                              kept[i].data)
                        << i;
                }
                const std::uint32_t video = static_cast<std::uint32_t>(std::count_if(
                    kept.begin(), kept.end(), [](const Chunk& c) { return std::strcmp(c.fcc, "00dc") == 0; }));
                EXPECT_EQ(r.videoChunks, video);
                EXPECT_EQ(r.audioChunks, kept.size() - video);
                EXPECT_EQ(U32(f.Bytes(), vx::avi::kAvihTotalFrames), video);
                EXPECT_EQ(U32(f.Bytes(), vx::avi::kRiffSize), f.Bytes().size() - 8);

                // Renamed back, it is complete: only renamed again.
                const Bytes repaired = ReadFile(fin);
                fs::rename(fin, tmp);
                EXPECT_EQ(RepairAviFile(tmp).status, RepairStatus::kRenamed);
                EXPECT_EQ(ReadFile(fin), repaired);
            }
        }
    }
}

// A camera controls the frame bytes, and a killed recording's cut last frame is walked as damage: bytes
// crafted as chunk heads of ours, each announcing more than the read window holds, must not make the walk
// read megabytes per head. Whatever the pattern (fixed, jumping lengths, random ids and strides, random bytes
// flipped, as a fuzzer would), the repair reads the file a bounded number of times and keeps the whole
// chunks in front of it.
TEST_F(AviRepair, CraftedChunkHeadsCostReadsInProportionToTheFile) {
    static constexpr std::uint32_t kFar = (1u << 20) + 2;  // beyond the 1 MiB read window
    constexpr std::size_t kBody = 2u << 20;
    // A chunk head announcing length bytes, without them.
    const auto head = [](Bytes& b, const char* fcc, std::uint32_t length) {
        b.insert(b.end(), fcc, fcc + 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    };
    const struct {
        const char* name;
        std::function<void(Bytes&, std::mt19937&)> body;
    } patterns[] = {
        {"00dc and a length of 1 MiB + 2, every 8 bytes",
         [&](Bytes& b, std::mt19937&) {
             while (b.size() + 8 <= b.capacity()) head(b, "00dc", kFar);
         }},
        {"lengths that jump by half a MiB",
         [&](Bytes& b, std::mt19937&) {
             for (std::uint32_t i = 0; b.size() + 8 <= b.capacity(); ++i) {
                 head(b, i % 2 == 0 ? "00dc" : "01wb", kFar + (i % 3) * (512u << 10));
             }
         }},
        {"random ids, lengths and strides",
         [&](Bytes& b, std::mt19937& rng) {
             const char* ids[] = {"00dc", "01wb", "JUNK"};
             while (b.size() + 16 <= b.capacity()) {
                 head(b, ids[rng() % 3], kFar + static_cast<std::uint32_t>(rng() % (2u << 20)));
                 for (std::uint32_t k = rng() % 3; k > 0; --k) b.push_back(static_cast<std::uint8_t>(rng()));
             }
         }},
    };
    for (const auto& pattern : patterns) {
        for (std::uint32_t seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(std::string(pattern.name) + ", seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            std::vector<Chunk> chunks = {{"00dc", H264Key(900)}, {"01wb", Audio(160)}, {"00dc", H264Delta(301)}};
            Bytes file = CrashedFile(Block(true, kH264), chunks, {});
            Bytes body;
            body.reserve(kBody);
            pattern.body(body, rng);
            for (int flips = 0; seed > 1 && flips < 64; ++flips) body[rng() % body.size()] ^= 1u << (rng() % 8);
            file.insert(file.end(), body.begin(), body.end());
            const std::string tmp = Path("crafted.avi.tmp"), fin = Path("crafted.avi");
            fs::remove(fin);
            WriteFile(tmp, file);

            const RepairResult r = RepairAviFile(tmp);
            ASSERT_EQ(r.status, RepairStatus::kRepaired) << r.message;
            EXPECT_LE(r.readBytes, 16 * file.size())
                << "the walk read " << r.readBytes / file.size() << " times the file";
            EXPECT_GE(r.videoChunks, 2u);
            EXPECT_GE(r.audioChunks, 1u);
            const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(fin);
            ASSERT_TRUE(f.Ok()) << f.ErrorText();
            EXPECT_EQ(f.CheckIndex(), "");
            EXPECT_LE(f.Bytes().size(), file.size() + 16 * (r.videoChunks + r.audioChunks) + 16);
        }
    }
}

// A file with no whole chunk behind its header holds no frame: it is removed, as a final name would pass it
// for a recording. What is not what a killed writer leaves stays.
TEST_F(AviRepair, FilesWithoutAnyFrameAreRemoved) {
    const Bytes avBlock = Block(true, kH264);
    struct Case {
        const char* name;
        Bytes file;
        RepairStatus status;
    } cases[] = {
        {"av header only", Block(true, kH264), RepairStatus::kRemoved},
        {"video header only", Block(false, kH265), RepairStatus::kRemoved},
        {"header and a cut first chunk", CrashedFile(Block(true, kH264), {}, PartialChunk("00dc", 3000, 1500)),
         RepairStatus::kRemoved},
        {"header and part of a chunk head", CrashedFile(Block(false, kH264), {}, Bytes{'0', '0', 'd'}),
         RepairStatus::kRemoved},
        {"header and 3 MiB of something else", CrashedFile(Block(true, kH264), {}, Bytes(3 << 20, 0x33)),
         RepairStatus::kNotRecognized},
        {"cut inside the header", Bytes(avBlock.begin(), avBlock.begin() + 4000), RepairStatus::kNotRecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tmp = Path("nothing.avi.tmp");
        WriteFile(tmp, c.file);
        const RepairResult r = RepairAviFile(tmp);
        EXPECT_EQ(r.status, c.status) << r.message;
        EXPECT_FALSE(fs::exists(Path("nothing.avi")));
        if (c.status == RepairStatus::kRemoved) {
            EXPECT_TRUE(r.Changed());
            EXPECT_FALSE(fs::exists(tmp));
        } else {
            EXPECT_EQ(ReadFile(tmp), c.file);
        }
        fs::remove(tmp);
    }
}

// ---- folders that others can write ----

bool TryLink(const std::string& target, const std::string& at) {
    std::error_code error;
    fs::create_symlink(target, at, error);
    return !error;
}

// What someone else may put under a temporary name: nothing outside the folder changes, and the entry is
// reported and left.
TEST_F(AviRepair, LinksAndFilesOfOthersAreLeftAlone) {
    const Bytes crashed = CrashedFile(Block(false, kH264), {{"00dc", H264Key(50)}}, PartialChunk("00dc", 90, 3));
    const std::string outside = Path("outside.bin");
    struct Case {
        const char* name;
        std::function<bool(const std::string& at)> plant;  // false: cannot be planted here
        RepairStatus status;
    } cases[] = {
        {"a link to a crashed recording outside", [&](const std::string& at) { return TryLink(outside, at); },
         RepairStatus::kLink},
        {"a hard link to it",
         [&](const std::string& at) {
             std::error_code error;
             fs::create_hard_link(outside, at, error);
             return !error;
         },
         RepairStatus::kRefused},
#ifndef _WIN32
        {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0600) == 0; }, RepairStatus::kRefused},
        {"a file of another user",
         [&](const std::string& at) {
             WriteFile(at, crashed);
             return geteuid() == 0 && chown(at.c_str(), 65534, 65534) == 0;
         },
         RepairStatus::kRefused},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(outside, crashed);
        const std::string tmp = Path("planted.avi.tmp");
        if (!c.plant(tmp)) {
            std::printf("cannot plant %s here: case skipped\n", c.name);
            fs::remove(tmp);
            continue;
        }
        const RepairResult direct = RepairAviFile(tmp);
        EXPECT_EQ(direct.status, c.status) << direct.message;
        const std::vector<RepairResult> listed = RepairAviFolder(m_dir.string());
        for (const RepairResult& r : listed) EXPECT_FALSE(r.Changed()) << r.tmpPath << ": " << r.message;
        EXPECT_EQ(ReadFile(outside), crashed);
        EXPECT_FALSE(fs::exists(Path("planted.avi")));
        EXPECT_FALSE(fs::exists(Path("outside.bin.avi")));
        fs::remove(tmp);
    }
}

// The name swapped for a link between any two steps of a repair: all work goes to the file first opened,
// the link's target never changes, and nothing takes the final name through the link.
TEST_F(AviRepair, SwapBetweenStepsNeverReachesTheLinksTarget) {
    const Bytes crashed =
        CrashedFile(Block(true, kH264), {{"00dc", H264Key(500)}, {"01wb", Audio(160)}}, PartialChunk("00dc", 90, 3));
    const std::string outside = Path("private.bin");
    const Bytes secret(20000, 0x42);
    for (const RepairStep at :
         {RepairStep::kOpened, RepairStep::kWalked, RepairStep::kCut, RepairStep::kBeforeRename}) {
        SCOPED_TRACE(static_cast<int>(at));
        WriteFile(outside, secret);
        const std::string tmp = Path("swap.avi.tmp"), moved = Path("moved.bin");
        WriteFile(tmp, crashed);
        bool swapped = false;
        RepairSteps steps;
        steps.m_between = [&](RepairStep s) {
            if (s != at) return;
            std::error_code error;
            fs::rename(tmp, moved, error);  // refused on Windows while the repair holds the file
            swapped = !error && TryLink(outside, tmp);
        };
        const RepairResult r = RepairAviFile(tmp, &steps);
        if (!swapped) {
            std::printf("cannot swap the name here: case skipped\n");
        } else {
            EXPECT_EQ(r.status, RepairStatus::kIoError) << r.message;
            EXPECT_FALSE(fs::exists(Path("swap.avi")));
        }
        EXPECT_EQ(ReadFile(outside), secret);
        fs::remove(tmp);
        fs::remove(moved);
        fs::remove(Path("swap.avi"));
    }
}

// A file whose writer holds its lock is being recorded, in whatever process or namespace.
TEST_F(AviRepair, ALockedFileIsLeftAloneUntilItsWriterIsGone) {
    const Bytes crashed = CrashedFile(Block(false, kH264), {{"00dc", H264Key(50)}}, PartialChunk("00dc", 90, 3));
    const std::string tmp = Path("live.avi.tmp");
    {
        vx::CFileHandle writer;
        ASSERT_EQ(vx::FsCreateNewFile(tmp, false, &writer), vx::FsCreateResult::kCreated);
        ASSERT_TRUE(vx::FileWriteAt(writer, 0, crashed.data(), crashed.size()));
        ASSERT_EQ(vx::FsTryLockFile(writer), vx::FsLockResult::kLocked);
        const RepairResult r = RepairAviFile(tmp);
        EXPECT_EQ(r.status, RepairStatus::kInUse) << r.message;
        EXPECT_EQ(ReadFile(tmp), crashed);
        ASSERT_EQ(RepairAviFolder(m_dir.string()).size(), 1u);
        EXPECT_EQ(RepairAviFolder(m_dir.string())[0].status, RepairStatus::kInUse);
    }
    EXPECT_EQ(RepairAviFile(tmp).status, RepairStatus::kRepaired);
}

TEST_F(AviRepair, FolderRepairsEveryTemporaryRecordingInNameOrder) {
    const Bytes crashed = CrashedFile(Block(false, kH264), {{"00dc", H264Key(50)}}, PartialChunk("00dc", 90, 3));
    for (const char* name : {"b.avi.tmp", "a.avi.tmp", "notes.tmp", "c.avi", "d.avi.tmp.bak"}) {
        WriteFile(Path(name), crashed);
    }
    fs::create_directory(Path("e.avi.tmp"));

    std::string error = "unset";
    const std::vector<RepairResult> results = RepairAviFolder(m_dir.string(), &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].tmpPath, Path("a.avi.tmp"));
    EXPECT_EQ(results[1].tmpPath, Path("b.avi.tmp"));
    for (const RepairResult& r : results) {
        EXPECT_EQ(r.status, RepairStatus::kRepaired) << r.message;
        EXPECT_EQ(r.droppedBytes, 11u);
        EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(r.finalPath).Ok());
    }
    for (const char* name : {"notes.tmp", "c.avi", "d.avi.tmp.bak"}) EXPECT_EQ(ReadFile(Path(name)), crashed) << name;
    EXPECT_TRUE(fs::is_directory(Path("e.avi.tmp")));

    EXPECT_TRUE(RepairAviFolder(Path("missing"), &error).empty());
    EXPECT_NE(error, "");
}

// ---- real media ----

#ifndef _WIN32
std::string RunCommand(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (pclose(p) != 0) out = "FAILED: " + out;
    }
    return out;
}
#endif

// ffmpeg encodes two seconds of each codec with G.711 audio into its own AVI; its chunks are moved into a
// recording of ours that is cut inside the last video frame. ffprobe must decode every kept frame, and the
// key flags recognised from the data must be the encoder's.
TEST_F(AviRepair, RealMediaDecodesAfterRepairWithTheEncodersKeyFrames) {
#ifdef _WIN32
    GTEST_SKIP() << "ffmpeg and ffprobe are checked on the native build";
#else
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0 || std::system("ffprobe -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
    struct Case {
        const char* name;
        std::int32_t videoType;
        const char* encoder;  // ffmpeg options
        const char* codec;    // what ffprobe calls it
    } cases[] = {
        {"h264", kH264, "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p", "h264"},
        {"h265", kH265, "-c:v libx265 -x265-params keyint=12:min-keyint=12:bframes=0:log-level=error", "hevc"},
        {"mpeg4", kMpeg4, "-c:v mpeg4 -g 12 -bf 0", "mpeg4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = Path(std::string("src_") + c.name + ".avi");
        const std::string enc = RunCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=8000 -t 2 " +
            std::string(c.encoder) + " -c:a pcm_mulaw -ar 8000 -ac 1 " + src + " 2>&1");
        if (enc.rfind("FAILED", 0) == 0) {
            ADD_FAILURE() << "ffmpeg could not encode " << c.name << ": " << enc;
            continue;
        }
        vx::test::riff::Options padded;
        padded.pad_movi_chunks = true;  // ffmpeg pads odd chunks as RIFF wants
        const vx::test::riff::CRiffFile source = vx::test::riff::CRiffFile::ParseFile(src, padded);
        ASSERT_TRUE(source.Ok()) << source.ErrorText();
        std::vector<Chunk> chunks;
        std::vector<std::string> sourceVideoFlags;
        for (const vx::test::riff::Idx1Entry& e : source.Index()) {
            if (e.ckid != "00dc" && e.ckid != "01wb") continue;
            const std::size_t at = source.MoviBase() + e.offset + 8;
            const Bytes& b = source.Bytes();
            Bytes data(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + e.length));
            if (e.ckid == "00dc") sourceVideoFlags.push_back((e.flags & 0x10) != 0 ? "K" : "_");
            chunks.push_back({e.ckid == "00dc" ? "00dc" : "01wb", data});
        }
        ASSERT_GE(sourceVideoFlags.size(), 40u);
        ASSERT_EQ(std::string(chunks.front().fcc), "00dc");
        // Cut inside the last video frame; everything before it is kept.
        std::size_t last = chunks.size() - 1;
        while (std::strcmp(chunks[last].fcc, "00dc") != 0) --last;
        const Chunk cut = chunks[last];
        chunks.resize(last);
        sourceVideoFlags.pop_back();
        const std::uint32_t keptVideo = static_cast<std::uint32_t>(sourceVideoFlags.size());

        const std::string tmp = Path(std::string("rec_") + c.name + ".avi.tmp");
        WriteFile(tmp,
                  CrashedFile(Block(true, c.videoType), chunks,
                              PartialChunk("00dc", static_cast<std::uint32_t>(cut.data.size()), cut.data.size() / 2)));
        const RepairResult r = RepairAviFile(tmp);
        ASSERT_EQ(r.status, RepairStatus::kRepaired) << r.message;
        EXPECT_EQ(r.videoChunks, keptVideo);

        const std::string probe = "ffprobe -v error -select_streams v:0 ";
        EXPECT_EQ(RunCommand(probe + "-count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 " +
                             r.finalPath),
                  std::string(c.codec) + "," + std::to_string(keptVideo) + "\n");
        std::string flags;
        for (const std::string& f : sourceVideoFlags) flags += f + "_\n";
        EXPECT_EQ(RunCommand(probe + "-show_entries packet=flags -of csv=p=0 " + r.finalPath), flags);
        EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                             "stream=codec_name,nb_read_packets -of csv=p=0 " +
                             r.finalPath),
                  "pcm_mulaw," + std::to_string(r.audioChunks) + "\n");
    }
#endif
}

// The real tool records a high-bit-rate clip into a folder and is killed with SIGKILL once its temporary
// file holds a few MiB; the repair must turn what is left into a file ffprobe decodes whole, with the
// index's key flags on exactly the pictures the decoder calls key frames. The tool is found through
// VX_RECORD_TOOL or beside this test in the build tree; without it (or ffmpeg) the test is skipped.
TEST_F(AviRepair, RecordingKilledWithSigkillIsRepaired) {
#ifdef _WIN32
    GTEST_SKIP() << "the recording tool is a Linux program";
#else
    std::string tool;
    if (const char* env = std::getenv("VX_RECORD_TOOL")) tool = env;
    if (tool.empty()) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) tool = (self.parent_path().parent_path().parent_path() / "tools" / "vexmora-record").string();
    }
    if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "vexmora-record is not built";
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0 || std::system("ffprobe -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
    // About 2.5 MB per second, so the 2 MiB write buffer reaches the disk every second or so.
    const std::string clip = Path("clip.mp4");
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000 -t 4 -c:v libx264 -preset ultrafast -g 25 -bf 0 "
                         "-b:v 20M -pix_fmt yuv420p -c:a aac -ar 8000 -ac 1 " +
                         clip + " 2>&1"),
              "");
    const std::string out = Path("rec");
    const std::string pidFile = Path("tool.pid");
    ASSERT_EQ(
        std::system(("\"" + tool + "\" --input " + clip + " --loop --out " + out +
                     " --pre 0 --duration 60 --max-file 60 > " + Path("tool.log") + " 2>&1 & echo $! > " + pidFile)
                        .c_str()),
        0);
    std::string pid = RunCommand("cat " + pidFile);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    ASSERT_FALSE(pid.empty());
    // Killed here at the latest, whatever assertion ends the test first.
    struct CKilled {
        std::string pid;
        void Kill() {
            if (pid.empty()) return;
            std::system(("kill -KILL " + pid + " 2>/dev/null").c_str());
            // Gone, or at least a zombie that writes nothing more.
            std::system(("for i in $(seq 100); do kill -0 " + pid + " 2>/dev/null || break; sleep 0.05; done").c_str());
            pid.clear();
        }
        ~CKilled() { Kill(); }
    } toolProcess{pid};
    // Waits for the condition (a temporary file of at least 6 MiB), not for a time; the bound only
    // keeps a broken tool from hanging the test.
    std::string tmp;
    for (int i = 0; i < 600 && tmp.empty(); ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out, ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".avi.tmp") == 0 &&
                fs::file_size(e.path(), ec) >= (6u << 20)) {
                tmp = e.path().string();
            }
        }
        if (tmp.empty()) std::system("sleep 0.1");
    }
    toolProcess.Kill();
    ASSERT_FALSE(tmp.empty()) << "no temporary file grew; tool log:\n" << RunCommand("cat " + Path("tool.log"));

    const std::vector<RepairResult> results = RepairAviFolder(out);
    ASSERT_EQ(results.size(), 1u);
    const RepairResult& r = results[0];
    ASSERT_EQ(r.status, RepairStatus::kRepaired) << r.message;
    EXPECT_EQ(r.tmpPath, tmp);
    EXPECT_GT(r.videoChunks, 25u);
    EXPECT_GT(r.audioChunks, 0u);
    const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(r.finalPath);
    ASSERT_TRUE(f.Ok()) << f.ErrorText();
    EXPECT_EQ(f.CheckIndex(), "");

    const std::string probe = "ffprobe -v error -select_streams v:0 ";
    EXPECT_EQ(
        RunCommand(probe + "-count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 " + r.finalPath),
        "h264," + std::to_string(r.videoChunks) + "\n");
    EXPECT_EQ(RunCommand(probe + "-show_entries packet=flags -of csv=p=0 " + r.finalPath + " | cut -c1"),
              RunCommand(probe + "-show_entries frame=key_frame -of csv=p=0 " + r.finalPath +
                         " | grep -o '^[01]' | sed 's/1/K/; s/0/_/'"));
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets "
                         "-of csv=p=0 " +
                         r.finalPath),
              std::to_string(r.audioChunks) + "\n");
#endif
}

}  // namespace
