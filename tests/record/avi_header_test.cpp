/*
 * Pins the AVI header blocks byte for byte and checks them in three ways: against images built
 * here from lists of offsets, through the RIFF walker of test_riff.h, and, outside Windows, with
 * ffprobe where it is installed. The Filled helpers make the blocks, while Image turns Field lists
 * into the expected bytes. A fresh block has a movi size of 0, which the walker rejects, so
 * AsEmptyFile and FinishedVideoFile first complete it into a whole file. The walker is itself
 * tested on such files, both intact and with single sizes changed.
 */
#include "record/AviHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_riff.h"
#include "tests/support/TempFolder.h"
#include "trace/debug_util.h"

namespace {

// The characters are 0x30 0x30 0x64 0x63, so storing the number little-endian puts them into the
// file in reading order.
static_assert(MakeFourCC("00dc") == 0x63643030u, "first character in the low byte");
static_assert(AVI_FILE_HEADER_AV::kSize == 9896 && AVI_FILE_HEADER_VIDEO::kSize == 5672, "block sizes");

// Keeps the low 16 bits and stores them low byte first, whatever the host's byte order. The vector
// must already reach past at + 1, because operator[] does not check.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first: 9888, which is 0x26A0, becomes A0 26 00 00.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void PutText(std::vector<std::uint8_t>& b, std::size_t at, const char* s, std::size_t n) {
    std::memcpy(b.data() + at, s, n);
}

// One field of the file layout: offset, width in bytes (4 or 2; 0 means a fourcc given as text).
struct Field {
    std::size_t at;
    int width;
    std::uint32_t value;
    // Read only when width is 0, where value is ignored in turn.
    const char* fcc;
};

// Starts from zeros, so a byte that no field names is expected to be zero. Fields with value 0 can
// therefore be left out of the lists, and a stray write by the code under test still shows up as a
// difference.
std::vector<std::uint8_t> Image(std::size_t size, const std::vector<Field>& fields) {
    std::vector<std::uint8_t> b(size, 0);
    for (const Field& f : fields) {
        if (f.width == 0) {
            // The text's own length sets the byte count: "Lavf52.7.0" writes ten bytes, and its
            // terminator comes from the zero fill.
            PutText(b, f.at, f.fcc, std::strlen(f.fcc));
        } else if (f.width == 2) {
            Put16(b, f.at, f.value);
        } else {
            Put32(b, f.at, f.value);
        }
    }
    return b;
}

// First differing offset, or -1.
std::int64_t FirstDifference(const std::vector<std::uint8_t>& want, const std::uint8_t* got) {
    // got must hold at least want.size() bytes, since its length is not known here. The returned
    // offset can be looked up directly in the field lists.
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i]) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// Bytes 0..4335 for H.264 1920x1080, 4 Mbit/s, 30 frames/s; the three values that differ per block last.
std::vector<Field> SharedFields(std::uint32_t riff_size, std::uint32_t hdrl_size, std::uint32_t streams) {
    // The values follow from the inputs: 33333 is 1000000 / 30 microseconds a frame, 500000 is
    // 4000000 / 8 bytes a second, and 6220800 is 1920 * 1080 * 3 bytes a picture. List sizes count
    // from the list type, so the strl list ends at 96 + 4240 = 4336, exactly where its JUNK chunk
    // ends too (220 + 4116).
    return {
        {0, 0, 0, "RIFF"},          {4, 4, riff_size, nullptr},  {8, 0, 0, "AVI "},
        {12, 0, 0, "LIST"},         {16, 4, hdrl_size, nullptr}, {20, 0, 0, "hdrl"},
        {24, 0, 0, "avih"},         {28, 4, 56, nullptr},        {32, 4, 33333, nullptr},
        {36, 4, 500000, nullptr},   {44, 4, 0x910, nullptr},     {56, 4, streams, nullptr},
        {60, 4, 0x100000, nullptr}, {64, 4, 1920, nullptr},      {68, 4, 1080, nullptr},
        {88, 0, 0, "LIST"},         {92, 4, 4240, nullptr},      {96, 0, 0, "strl"},
        {100, 0, 0, "strh"},        {104, 4, 56, nullptr},       {108, 0, 0, "vids"},
        {112, 0, 0, "H264"},        {128, 4, 1, nullptr},        {132, 4, 30, nullptr},
        {140, 4, 1801, nullptr},    {144, 4, 0x100000, nullptr}, {148, 4, 0xFFFFFFFFu, nullptr},
        {160, 2, 1920, nullptr},    {162, 2, 1080, nullptr},     {164, 0, 0, "strf"},
        {168, 4, 40, nullptr},      {172, 4, 40, nullptr},       {176, 4, 1920, nullptr},
        {180, 4, 1080, nullptr},    {184, 2, 1, nullptr},        {186, 2, 24, nullptr},
        {188, 0, 0, "H264"},        {192, 4, 6220800, nullptr},  {212, 0, 0, "JUNK"},
        {216, 4, 4116, nullptr},    {220, 2, 4, nullptr},        {228, 0, 0, "00dc"},
    };
}

// Offsets are relative because the same run of chunks starts at 8560 in the audio-and-video block
// and at 4336 in the video-only one. The ISFT text takes 11 bytes with its terminator, base + 288
// up to base + 299, and one pad byte brings the next JUNK to an even offset. The movi size at base
// + 1328 is not listed, so it is expected to be 0.
std::vector<Field> TailFields(std::size_t base) {
    return {
        {base, 0, 0, "JUNK"},           {base + 4, 4, 260, nullptr},      {base + 8, 0, 0, "odml"},
        {base + 12, 0, 0, "dmlh"},      {base + 16, 4, 248, nullptr},     {base + 268, 0, 0, "LIST"},
        {base + 272, 4, 24, nullptr},   {base + 276, 0, 0, "INFO"},       {base + 280, 0, 0, "ISFT"},
        {base + 284, 4, 11, nullptr},   {base + 288, 0, 0, "Lavf52.7.0"}, {base + 300, 0, 0, "JUNK"},
        {base + 304, 4, 1016, nullptr}, {base + 1324, 0, 0, "LIST"},      {base + 1332, 0, 0, "movi"},
    };
}

// Takes the codecs as plain integers so that tests can pass values with no codec behind them, such
// as audio type 5 or video type -1.
std::unique_ptr<AVI_FILE_HEADER_AV> FilledAv(std::int32_t video, std::int32_t audio, std::int32_t w, std::int32_t h,
                                             std::int32_t bitrate, std::int32_t fps, std::int32_t rate,
                                             std::int32_t bits, std::int32_t channels) {
    auto b = std::make_unique<AVI_FILE_HEADER_AV>();
    std::memset(b->bytes, 0, sizeof b->bytes);
    init_avi_header(b.get(), static_cast<VideoCodec>(video), static_cast<AudioCodec>(audio), w, h, bitrate, fps, rate,
                    bits, channels);
    return b;
}

std::unique_ptr<AVI_FILE_HEADER_VIDEO> FilledVideo(std::int32_t video, std::int32_t w, std::int32_t h,
                                                   std::int32_t bitrate, std::int32_t fps) {
    auto b = std::make_unique<AVI_FILE_HEADER_VIDEO>();
    std::memset(b->bytes, 0xAA, sizeof b->bytes);  // it clears the block itself
    init_avi_header_video(b.get(), static_cast<VideoCodec>(video), w, h, bitrate, fps);
    return b;
}

std::uint32_t Le32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift; promoted to a signed int, a top byte of
    // 0x80 or more would not fit after shifting by 24.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Takes exactly four bytes, zeros included, so a cleared tag yields a string of four zero bytes
// and not an empty one.
std::string Fcc(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

TEST(AviHeaderBlock, AudioAndVideoBlockByteByByte) {
    // Both sizes leave out what stands before their data: 9896 - 8 = 9888 for RIFF, and 9864
    // counted from offset 20 ends hdrl at 9884, where the movi list begins. The INFO list and both
    // JUNK chunks of the tail therefore lie inside hdrl in this block.
    std::vector<Field> fields = SharedFields(9888, 9864, 2);
    // The list runs from 4344 for 4216 bytes to 8560, the base of the tail. The value 0x1012 is
    // stored as 12 10, in bits 00010 0100 0010 000: object type 2, rate index 4, 2 channels. The
    // alignment 1536 is 768 * 2.
    const std::vector<Field> audio = {
        {4336, 0, 0, "LIST"},       {4340, 4, 4216, nullptr},   {4344, 0, 0, "strl"},
        {4348, 0, 0, "strh"},       {4352, 4, 56, nullptr},     {4356, 0, 0, "auds"},
        {4360, 0, 0, "MP4A"},       {4376, 4, 1024, nullptr},   {4380, 4, 44100, nullptr},
        {4388, 4, 480256, nullptr}, {4392, 4, 0x3000, nullptr}, {4396, 4, 0xFFFFFFFFu, nullptr},
        {4400, 4, 0, nullptr},      {4412, 0, 0, "strf"},       {4416, 4, 20, nullptr},
        {4420, 2, 0xFF, nullptr},   {4422, 2, 2, nullptr},      {4424, 4, 44100, nullptr},
        {4428, 4, 0, nullptr},      {4432, 2, 1536, nullptr},   {4434, 2, 16, nullptr},
        {4436, 2, 2, nullptr},  // cbSize, then the AudioSpecificConfig: LC, 44100 Hz (index 4), 2 channels
        {4438, 2, 0x1012, nullptr}, {4440, 0, 0, "JUNK"},       {4444, 4, 4112, nullptr},
        {4448, 2, 4, nullptr},      {4456, 0, 0, "01wb"},
    };
    fields.insert(fields.end(), audio.begin(), audio.end());
    const std::vector<Field> tail = TailFields(8560);
    fields.insert(fields.end(), tail.begin(), tail.end());

    auto b = std::make_unique<AVI_FILE_HEADER_AV>();
    std::memset(b->bytes, 0xAA, sizeof b->bytes);  // every byte, zeros included, must be written
    init_avi_header(b.get(), VideoCodec::kH264, AudioCodec::kAac, 1920, 1080, 4000000, 30, 44100, 16, 2);
    EXPECT_EQ(FirstDifference(Image(AVI_FILE_HEADER_AV::kSize, fields), b->bytes), -1);
}

TEST(AviHeaderBlock, VideoOnlyBlockByteByByte) {
    // Here hdrl ends at 20 + 4584 = 4604, just before the INFO list. INFO and the second JUNK
    // chunk are thus siblings of hdrl, not children as in the audio-and-video block.
    std::vector<Field> fields = SharedFields(5664, 4584, 1);
    const std::vector<Field> tail = TailFields(4336);
    fields.insert(fields.end(), tail.begin(), tail.end());
    auto b = FilledVideo(1, 1920, 1080, 4000000, 30);
    EXPECT_EQ(FirstDifference(Image(AVI_FILE_HEADER_VIDEO::kSize, fields), b->bytes), -1);
}

TEST(AviHeaderBlock, PatchOffsetsNameTheFieldsTheWriterRewrites) {
    auto av = FilledAv(1, 0, 704, 576, 2097152, 25, 8000, 8, 1);
    auto v = FilledVideo(1, 704, 576, 2097152, 25);
    // The video fields lie at the same offsets in both blocks, so one set of constants serves the
    // two. 40000 is 1000000 / 25.
    for (const std::uint8_t* p : {av->bytes, v->bytes}) {
        EXPECT_EQ(Le32(p + vx::avi::kAvihMicroSecPerFrame), 40000u);
        EXPECT_EQ(Le32(p + vx::avi::kAvihTotalFrames), 0u);
        EXPECT_EQ(Le32(p + vx::avi::kVideoStrhRate), 25u);
        EXPECT_EQ(Le32(p + vx::avi::kVideoStrhLength), 1801u);
    }
    EXPECT_EQ(Le32(av->bytes + vx::avi::kRiffSize), AVI_FILE_HEADER_AV::kSize - 8);
    EXPECT_EQ(Le32(v->bytes + vx::avi::kRiffSize), AVI_FILE_HEADER_VIDEO::kSize - 8);
    EXPECT_EQ(Le32(av->bytes + vx::avi::kAudioStrhLength), 480256u);
    // A list is its tag, its size and its type, four bytes each, so the tag stands 4 bytes before
    // the size field and the type 4 bytes after it. The block ends right behind the type, which is
    // where the first chunk goes.
    EXPECT_EQ(Fcc(av->bytes + vx::avi::kMoviListSizeAtAV - 4), "LIST");
    EXPECT_EQ(Fcc(av->bytes + vx::avi::kMoviListSizeAtAV + 4), "movi");
    EXPECT_EQ(Fcc(v->bytes + vx::avi::kMoviListSizeAtVideo - 4), "LIST");
    EXPECT_EQ(Fcc(v->bytes + vx::avi::kMoviListSizeAtVideo + 4), "movi");
    EXPECT_EQ(vx::avi::kMoviListSizeAtAV + 8, AVI_FILE_HEADER_AV::kSize);
    EXPECT_EQ(vx::avi::kMoviListSizeAtVideo + 8, AVI_FILE_HEADER_VIDEO::kSize);
}

// The block as a file with no chunks ends: an empty movi list (size 4), no index.
std::vector<std::uint8_t> AsEmptyFile(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> f(p, p + n);
    // The 4 counts the movi type alone. The size field lies 8 bytes before the end of either
    // block, so n has to be the full block size.
    Put32(f, n - 8, 4);
    return f;
}

TEST(AviHeaderBlock, IndependentWalkFindsEveryChunkWhereItsSizeSays) {
    auto av = FilledAv(2, 0, 640, 480, 1000000, 25, 8000, 8, 1);
    auto v = FilledVideo(0, 640, 480, 1000000, 25);
    // Each path is paired with the offset of the chunk's header, not of its data. An index in
    // brackets tells siblings of the same name apart. The audio here is G.711, whose strf data
    // runs from 4420 to 4436, so the JUNK after it starts 4 bytes earlier than in the AAC image
    // above.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<const char*, std::size_t>> where;
    } cases[] = {
        {"av",
         AsEmptyFile(av->bytes, sizeof av->bytes),
         {{"hdrl", 12},
          {"hdrl/avih", 24},
          {"hdrl/strl[0]", 88},
          {"hdrl/strl[0]/strh", 100},
          {"hdrl/strl[0]/strf", 164},
          {"hdrl/strl[0]/JUNK", 212},
          {"hdrl/strl[1]", 4336},
          {"hdrl/strl[1]/strh", 4348},
          {"hdrl/strl[1]/strf", 4412},
          {"hdrl/strl[1]/JUNK", 4436},
          {"hdrl/JUNK[0]", 8560},
          {"hdrl/INFO", 8828},
          {"hdrl/INFO/ISFT", 8840},
          {"hdrl/JUNK[1]", 8860},
          {"movi", 9884}}},
        {"video",
         AsEmptyFile(v->bytes, sizeof v->bytes),
         {{"hdrl", 12},
          {"hdrl/avih", 24},
          {"hdrl/strl", 88},
          {"hdrl/strl/strf", 164},
          {"hdrl/strl/JUNK", 212},
          {"hdrl/JUNK", 4336},
          {"INFO", 4604},
          {"INFO/ISFT", 4616},
          {"JUNK", 4636},
          {"movi", 5660}}},
    };
    for (const Case& c : cases) {
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::Parse(c.bytes);
        ASSERT_TRUE(f.Ok()) << c.name << "\n" << f.ErrorText();
        for (const auto& w : c.where) {
            const vx::test::riff::Chunk* chunk = f.Find(w.first);
            // An ASSERT, because the pointer is dereferenced next.
            ASSERT_NE(chunk, nullptr) << c.name << " " << w.first;
            EXPECT_EQ(chunk->offset, w.second) << c.name << " " << w.first;
        }
        EXPECT_EQ(f.Find("hdrl/strl[2]"), nullptr);
        EXPECT_TRUE(f.MoviChunks().empty());
        EXPECT_EQ(f.Find("idx1"), nullptr);
        // The 11 bytes are ten characters and the terminator, which the ISFT size counts. The path
        // depends on the block because only the audio-and-video one keeps INFO under hdrl.
        EXPECT_EQ(f.Text(f.Find(std::string(c.name) == "av" ? "hdrl/INFO/ISFT" : "INFO/ISFT")->data, 11),
                  std::string("Lavf52.7.0") + '\0');
    }
    // Exactly one audio stream list: in the audio-and-video block only.
    EXPECT_EQ(vx::test::riff::CRiffFile::Parse(cases[0].bytes).FindAll("strl").size(), 2u);
    EXPECT_EQ(vx::test::riff::CRiffFile::Parse(cases[1].bytes).FindAll("strl").size(), 1u);
}

TEST(AviHeaderBlock, UnfinishedBlockCarriesAnEmptyMoviSize) {
    // Until the writer patches it, the movi size is 0: the walker must call that out, not skip it.
    auto v = FilledVideo(0, 640, 480, 1000000, 25);
    // The list tag stands at 5660, so the offset in the error, 5664, is that of the size field. A
    // list size has to be at least 4 to cover its own type.
    const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::Parse(v->bytes, sizeof v->bytes);
    EXPECT_FALSE(f.Ok());
    EXPECT_NE(f.ErrorText().find("list size below 4 at offset 5664"), std::string::npos) << f.ErrorText();
}

// A finished file as the writer lays it out: a zero pad byte after odd chunks (none in older files), 0xFF
// padding, idx1.
std::vector<std::uint8_t> FinishedVideoFile(const std::vector<std::uint32_t>& lengths, bool padded = true) {
    auto v = FilledVideo(1, 320, 240, 500000, 25);
    std::vector<std::uint8_t> f(v->bytes, v->bytes + sizeof v->bytes);
    std::vector<std::uint8_t> idx;
    // Bytes laid down after the movi type so far. Index offsets count from the type itself, hence
    // the 4 added below: lengths 1020, 501 and 160 give 4, then 4 + 1028 = 1032, then 1032 + 509 +
    // 1 = 1542, or 1541 without the pad byte.
    std::uint32_t movi = 0;
    for (std::uint32_t len : lengths) {
        const std::uint32_t pad = padded ? len % 2 : 0;
        const std::size_t at = f.size();
        // Fills header room and payload with 0x5A, then adds the pad byte as zero; tag and length
        // overwrite the first eight bytes afterwards. Both the chunk's length and the index
        // entry's length leave the pad byte out.
        f.resize(at + 8 + len, 0x5A);
        f.resize(at + 8 + len + pad, 0);
        PutText(f, at, "00dc", 4);
        Put32(f, at + 4, len);
        std::uint8_t e[16];
        AVI_IDX1_ENTRY{MakeFourCC("00dc"), 0x10, 4 + movi, len}.WriteTo(e);
        idx.insert(idx.end(), e, e + 16);
        movi += 8 + len + pad;
    }
    // Rounds up to a multiple of 4. For the lengths 1020, 501 and 160 the chunks take 1706 bytes,
    // so 2 bytes of 0xFF follow; without the pad byte they take 1705, and 3 follow.
    const std::uint32_t reclen = (movi + 3) & ~3u;
    f.resize(f.size() + (reclen - movi), 0xFF);
    const std::size_t at = f.size();
    f.resize(at + 8);
    PutText(f, at, "idx1", 4);
    Put32(f, at + 4, static_cast<std::uint32_t>(idx.size()));
    f.insert(f.end(), idx.begin(), idx.end());
    // Both sizes are patched last because they depend on the finished body. The movi size covers
    // the type (the added 4), the chunks and the 0xFF bytes, but not idx1, which follows the list.
    // The RIFF size covers everything after its own eight-byte header.
    Put32(f, vx::avi::kMoviListSizeAtVideo, reclen + 4);
    Put32(f, vx::avi::kRiffSize, static_cast<std::uint32_t>(f.size() - 8));
    return f;
}

TEST(RiffWalker, WalksMoviChunksPadBytesPaddingAndIndex) {
    struct Case {
        bool padded;
        std::size_t second, third, padding;  // chunk offsets from "movi", 0xFF bytes at the end
    } cases[] = {{true, 1032, 1542, 2}, {false, 1032, 1541, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padded ? "padded" : "unpadded");
        vx::test::riff::Options options;
        // The walker has to be told which rule the file follows, as the rule decides whether the
        // header after the odd 501-byte chunk is looked for one byte later.
        options.pad_movi_chunks = c.padded;
        const vx::test::riff::CRiffFile f =
            vx::test::riff::CRiffFile::Parse(FinishedVideoFile({1020, 501, 160}, c.padded), options);
        ASSERT_TRUE(f.Ok()) << f.ErrorText();
        const std::vector<const vx::test::riff::Chunk*> chunks = f.MoviChunks();
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[1]->offset - f.MoviBase(), c.second);
        EXPECT_EQ(chunks[2]->offset - f.MoviBase(), c.third);
        EXPECT_EQ(f.MoviPadding(), c.padding);
        const std::vector<vx::test::riff::Idx1Entry> index = f.Index();
        ASSERT_EQ(index.size(), 3u);
        EXPECT_EQ(index[2].ckid, "00dc");
        EXPECT_EQ(index[2].flags, 0x10u);
        EXPECT_EQ(index[2].offset, c.third);
        EXPECT_EQ(index[2].length, 160u);
        EXPECT_EQ(f.CheckIndex(), "");
        // Read with the other rule the file does not add up.
        options.pad_movi_chunks = !c.padded;
        EXPECT_FALSE(vx::test::riff::CRiffFile::Parse(FinishedVideoFile({1020, 501, 160}, c.padded), options).Ok());
    }
}

TEST(RiffWalker, ReportsSizesThatDoNotAddUp) {
    // Two odd lengths, so both chunks carry a pad byte: 16 + 18 = 34 bytes, rounded up to 36 by 2
    // bytes of 0xFF.
    const std::vector<std::uint8_t> good = FinishedVideoFile({7, 9});
    const std::size_t first_chunk = AVI_FILE_HEADER_VIDEO::kSize;
    const std::size_t idx1 = first_chunk + 8 + 7 + 1 + 8 + 9 + 1 + 2;  // chunks with their pad bytes, 2 of 0xFF
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        // An empty text is found in any string, so such a case demands only that the walk or the
        // index check fails, without fixing the message.
        const char* expect;
    } cases[] = {
        {"RIFF size one short", 4, static_cast<std::uint32_t>(good.size() - 9), "bytes after the RIFF chunk"},
        {"RIFF size one long", 4, static_cast<std::uint32_t>(good.size() - 7), "runs past the end of the data"},
        {"hdrl one long", 16, 4585, ""},
        {"strf two short", 168, 38, ""},
        {"chunk longer than movi", first_chunk + 4, 1000, "runs past its parent's end"},
        {"chunk one short", first_chunk + 4, 6, ""},
        {"idx1 not whole entries", idx1 + 4, 24, ""},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that exactly one field is wrong at a time.
        std::vector<std::uint8_t> bad = good;
        Put32(bad, c.at, c.value);
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::Parse(bad);
        EXPECT_FALSE(f.Ok() && f.CheckIndex().empty()) << c.what;
        EXPECT_NE(f.ErrorText().find(c.expect), std::string::npos) << c.what << ": " << f.ErrorText();
    }
    // Index entries that point elsewhere than their chunk.
    std::vector<std::uint8_t> bad = good;
    // This is the offset field of the second entry: past the 8-byte idx1 header, the 16 bytes of
    // the first entry, and the tag and flags of its own. The right value would be 4 + 8 + 7 + 1 =
    // 20.
    Put32(bad, idx1 + 8 + 16 + 8, 19);  // where the chunk would lie without the pad byte
    const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::Parse(bad);
    // All chunk sizes still add up, so the walk succeeds and only CheckIndex can notice the wrong
    // offset.
    EXPECT_TRUE(f.Ok()) << f.ErrorText();
    EXPECT_NE(f.CheckIndex(), "");
}

TEST(AviHeaderBlock, IndexEntryIsSixteenLittleEndianBytes) {
    std::uint8_t out[AVI_IDX1_ENTRY::kSize];
    // Offset and length are each made of four different bytes, so a swapped byte order or swapped
    // fields cannot go unnoticed.
    AVI_IDX1_ENTRY{MakeFourCC("01wb"), 0x10, 0x01020304, 0xA0B0C0D0}.WriteTo(out);
    const std::uint8_t want[16] = {'0', '1', 'w', 'b', 0x10, 0, 0, 0, 4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(out, want, 16), 0);
}

TEST(AviHeaderBlock, VideoFourCCAtBothPlacesInBothBlocks) {
    // The tag is stored twice, as the handler in strh (offset 112) and as the compression in strf
    // (offset 188). A type with no codec behind it must leave both at zero. The expected strings
    // are built with an explicit length of 4, since a plain conversion would stop at the first
    // zero byte.
    struct Case {
        std::int32_t type;
        const char* fcc;
    } cases[] = {{0, "XVID"}, {1, "H264"}, {2, "H265"}, {3, "\0\0\0\0"}, {-1, "\0\0\0\0"}};
    for (const Case& c : cases) {
        auto av = FilledAv(c.type, 0, 704, 576, 2097152, 25, 8000, 8, 1);
        auto v = FilledVideo(c.type, 704, 576, 2097152, 25);
        for (const std::uint8_t* p : {av->bytes, v->bytes}) {
            EXPECT_EQ(Fcc(p + 112), std::string(c.fcc, 4)) << c.type;
            EXPECT_EQ(Fcc(p + 188), std::string(c.fcc, 4)) << c.type;
        }
    }
}

TEST(AviHeaderBlock, PictureValues) {
    struct Case {
        std::int32_t w, h, bitrate, fps;
        // micro is 1000000 / fps, max_bytes is bitrate / 8 and size_image is w * h * 3, all cut
        // toward zero: -9 / 8 gives -1, and 1000000 / 1000001 gives 0. A frame rate of 0 must give
        // 0 too, with no division by zero. For 40000 x 40000 the true size 4800000000 less
        // 4294967296 leaves 505032704.
        std::uint32_t micro, max_bytes, size_image;
        // These are 16-bit fields of strh and keep only the low half of the size: -7 becomes
        // 0xFFF9, 70000 becomes 70000 - 65536 = 4464, and 65536 becomes 0. The 32-bit copies in
        // avih and strf hold the full value.
        std::uint16_t right, bottom;
    } cases[] = {
        {704, 576, 2097152, 25, 40000, 262144, 1216512, 704, 576},  // the defaults of unset values
        {1920, 1080, 1000001, 30, 33333, 125000, 6220800, 1920, 1080},
        {-7, 5, -9, -3, static_cast<std::uint32_t>(-333333), static_cast<std::uint32_t>(-1),
         static_cast<std::uint32_t>(-105), 0xFFF9, 5},
        // Sizes whose 32-bit product overflows: the true size kept to 32 bits, no undefined arithmetic.
        {40000, 40000, 0, 1, 1000000, 0, 505032704, 40000, 40000},
        {70000, 65536, std::numeric_limits<std::int32_t>::max(), 1000001, 0, 268435455,
         static_cast<std::uint32_t>((70000ull * 65536 * 3) & 0xFFFFFFFFu), 4464, 0},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::min(), 0, 0, static_cast<std::uint32_t>(-268435456),
         static_cast<std::uint32_t>((0x3FFFFFFF00000001ull * 3) & 0xFFFFFFFFu), 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        auto av = FilledAv(1, 0, c.w, c.h, c.bitrate, c.fps, 8000, 8, 1);
        auto v = FilledVideo(1, c.w, c.h, c.bitrate, c.fps);
        for (const std::uint8_t* p : {av->bytes, v->bytes}) {
            EXPECT_EQ(Le32(p + 32), c.micro) << c.w << "x" << c.h << "@" << c.fps;
            EXPECT_EQ(Le32(p + 36), c.max_bytes) << c.bitrate;
            EXPECT_EQ(Le32(p + 64), static_cast<std::uint32_t>(c.w));
            EXPECT_EQ(Le32(p + 68), static_cast<std::uint32_t>(c.h));
            EXPECT_EQ(Le32(p + 132), static_cast<std::uint32_t>(c.fps));
            EXPECT_EQ(Le16(p + 160), c.right);
            EXPECT_EQ(Le16(p + 162), c.bottom);
            EXPECT_EQ(Le32(p + 176), static_cast<std::uint32_t>(c.w));
            EXPECT_EQ(Le32(p + 180), static_cast<std::uint32_t>(c.h));
            EXPECT_EQ(Le32(p + 192), c.size_image) << c.w << "x" << c.h;
        }
    }
}

TEST(AviHeaderBlock, AudioCodecValues) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        std::int32_t type, rate, bits, channels;
        const char* handler;  // four bytes
        // For G.711, strh states 8000 one-byte samples a second even when 16000 is declared, while
        // the rate and byte rate in strf follow the declared figure. The bit depth comes out as 8
        // although 16 was passed.
        std::uint32_t strh_scale, strh_rate, sample_size;
        std::uint16_t tag, n_channels;
        std::uint32_t avg;
        // For AAC, 768 * channels, with 0 for a channel count of zero or below. 86 channels give
        // 66048, of which the 16-bit field keeps 66048 - 65536 = 512.
        std::uint16_t align, out_bits;
    } cases[] = {
        {"G.711 8000/1", 0, 8000, 8, 1, "\1\0\0\0", 1, 8000, 1, 7, 1, 8000, 1, 8},
        {"G.711 declared 16000/16", 0, 16000, 16, 1, "\1\0\0\0", 1, 8000, 1, 7, 1, 16000, 1, 8},
        {"unknown type is G.711", 5, 8000, 8, 2, "\1\0\0\0", 1, 8000, 1, 7, 2, 8000, 1, 8},
        // AAC: one 1024-sample frame per chunk at the sample rate, counted by chunks (sample size 0); the
        // byte rate is only known when the file ends; alignment is the largest frame, 768 bytes a channel.
        {"AAC 16000/16/1", 1, 16000, 16, 1, "MP4A", 1024, 16000, 0, 0xFF, 1, 0, 768, 16},
        {"AAC 44100/16/2", 1, 44100, 16, 2, "MP4A", 1024, 44100, 0, 0xFF, 2, 0, 1536, 16},
        {"AAC 48000/16/6", 1, 48000, 16, 6, "MP4A", 1024, 48000, 0, 0xFF, 6, 0, 4608, 16},
        {"AAC 0 channels", 1, 44100, 16, 0, "MP4A", 1024, 44100, 0, 0xFF, 0, 0, 0, 16},
        {"AAC -2 channels", 1, 44100, 16, -2, "MP4A", 1024, 44100, 0, 0xFF, 0xFFFE, 0, 0, 16},
        {"AAC max rate", 1, kMax, 16, 2, "MP4A", 1024, static_cast<std::uint32_t>(kMax), 0, 0xFF, 2, 0, 1536, 16},
        {"AAC 86 channels: alignment kept to 16 bits", 1, 8000, 16, 86, "MP4A", 1024, 8000, 0, 0xFF, 86, 0,
         static_cast<std::uint16_t>(768 * 86), 16},
    };
    for (const Case& c : cases) {
        auto b = FilledAv(1, c.type, 704, 576, 2097152, 25, c.rate, c.bits, c.channels);
        const std::uint8_t* p = b->bytes;
        EXPECT_EQ(Fcc(p + 4360), std::string(c.handler, 4)) << c.what;
        EXPECT_EQ(Le32(p + 4376), c.strh_scale) << c.what;
        EXPECT_EQ(Le32(p + 4380), c.strh_rate) << c.what;
        EXPECT_EQ(Le32(p + 4400), c.sample_size) << c.what;
        EXPECT_EQ(Le16(p + 4420), c.tag) << c.what;
        EXPECT_EQ(Le16(p + 4422), c.n_channels) << c.what;
        EXPECT_EQ(Le32(p + 4424), static_cast<std::uint32_t>(c.rate)) << c.what;
        EXPECT_EQ(Le32(p + 4428), c.avg) << c.what;
        EXPECT_EQ(Le16(p + 4432), c.align) << c.what;
        EXPECT_EQ(Le16(p + 4434), c.out_bits) << c.what;
    }
}

// What the trace hook received. The three vectors grow together, so one index picks the parts of a
// single message.
struct Captured {
    std::vector<std::string> messages;
    std::vector<std::string> functions;
    std::vector<const void*> objects;
};

// The context is the Captured object given at registration, which must live as long as the hook is
// set. Null texts are stored as empty ones, because a std::string must not be built from a null
// pointer.
void Capture(void* context, const char* function, const void* object, const char* message) {
    auto* c = static_cast<Captured*>(context);
    c->functions.emplace_back(function != nullptr ? function : "");
    c->objects.push_back(object);
    c->messages.emplace_back(message != nullptr ? message : "");
}

TEST(AviHeaderBlock, OnlyTheAudioAndVideoFillTracesTheCodecTypes) {
    Captured got;
    DebugSetCaptureForTesting(&Capture, &got);
    FilledAv(1, 0, 704, 576, 2097152, 25, 8000, 8, 1);
    FilledVideo(2, 704, 576, 2097152, 25);
    // The hook comes off before the first ASSERT can leave the test. Otherwise a later trace would
    // write into got after its lifetime has ended.
    DebugSetCaptureForTesting(nullptr, nullptr);
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0], "video type= 1(1 H264,0MPEG4), audio type=0(1 AAC 0 G711)");
    EXPECT_EQ(got.functions[0], "init_avi_header");
    EXPECT_EQ(got.objects[0], nullptr);
}

#ifndef _WIN32
// ffprobe reads the streams of an empty file built from each block.
struct Probe {
    bool ok = false;
    // Holds ffprobe's error text as well, so a failed assertion can print it.
    std::string json;
};

Probe RunFfprobe(const std::string& path) {
    Probe p;
    const std::string out = path + ".json";
    // The quotes keep a path with spaces in one piece for the shell. With -v error the banner
    // stays out of the output, which would otherwise mix with the JSON as stderr goes to the same
    // file.
    const std::string cmd = "ffprobe -v error -show_streams -of json \"" + path + "\" > \"" + out + "\" 2>&1";
    p.ok = std::system(cmd.c_str()) == 0;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    p.json = s.str();
    std::remove(out.c_str());
    return p;
}

// Values of "key": ... in stream order, as text without quotes.
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
    std::vector<std::string> out;
    // The opening quote belongs to the needle so that longer keys do not match: a search for width
    // passes over coded_width. A key that never occurs gives an empty vector.
    const std::string needle = "\"" + key + "\": ";
    for (std::size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) {
        std::size_t b = at + needle.size();
        // A value runs up to the next comma, line end or brace, so a number comes out bare and a
        // text such as "h264" still has its quotes, which are cut off below.
        std::size_t e = json.find_first_of(",\n}", b);
        std::string v = json.substr(b, e - b);
        if (!v.empty() && v.front() == '"') {
            v = v.substr(1, v.size() - 2);
        }
        out.push_back(v);
    }
    return out;
}
#endif

TEST(AviHeaderBlock, FfprobeReadsTheStreamsOfAnEmptyFile) {
#ifdef _WIN32
    GTEST_SKIP() << "ffprobe is checked on the native build";
#else
    // Only the exit status matters here. A machine without ffprobe skips the test rather than
    // failing it.
    if (std::system("ffprobe -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    struct Case {
        const char* name;
        std::int32_t video, audio;  // audio -1: video-only block
        std::int32_t rate, channels;
        // Names as ffprobe prints them, in stream order with video first. G.711 appears as
        // pcm_mulaw because the block carries format tag 7, the registered tag for mu-law.
        std::vector<std::string> codecs;
    } cases[] = {
        {"h264_g711", 1, 0, 8000, 1, {"h264", "pcm_mulaw"}},
        {"h265_aac", 2, 1, 44100, 2, {"hevc", "aac"}},
        {"xvid_only", 0, -1, 0, 0, {"mpeg4"}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        if (c.audio < 0) {
            auto b = FilledVideo(c.video, 1280, 720, 2000000, 25);
            bytes = AsEmptyFile(b->bytes, sizeof b->bytes);
        } else {
            auto b = FilledAv(c.video, c.audio, 1280, 720, 2000000, 25, c.rate, 16, c.channels);
            bytes = AsEmptyFile(b->bytes, sizeof b->bytes);
        }
        // The walker goes first, so a broken layout is caught here and not left to surface as an
        // ffprobe error that is harder to read.
        ASSERT_TRUE(vx::test::riff::CRiffFile::Parse(bytes).Ok()) << c.name;
        // A folder of its own: other test runs on the machine may probe the same case at the same time.
        const vx::test::CTempFolder folder("avi_header");
        const std::string path = folder.Join(std::string(c.name) + ".avi");
        {
            // The inner scope closes the stream, which writes out its buffer before ffprobe opens
            // the file.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const Probe p = RunFfprobe(path);
        std::remove(path.c_str());
        ASSERT_TRUE(p.ok) << c.name << "\n" << p.json;
        EXPECT_EQ(JsonValues(p.json, "codec_name"), c.codecs) << c.name << "\n" << p.json;
        // A single value is expected even with audio present, since an audio stream has no width;
        // a second one would mean a second video stream.
        EXPECT_EQ(JsonValues(p.json, "width"), std::vector<std::string>{"1280"}) << c.name;
        EXPECT_EQ(JsonValues(p.json, "height"), std::vector<std::string>{"720"}) << c.name;
        // The video-only file has no stream with these keys, so there is nothing to compare.
        if (c.audio >= 0) {
            EXPECT_EQ(JsonValues(p.json, "sample_rate"), std::vector<std::string>{std::to_string(c.rate)}) << c.name;
            EXPECT_EQ(JsonValues(p.json, "channels"), std::vector<std::string>{std::to_string(c.channels)}) << c.name;
        }
    }
#endif
}

}  // namespace
