// The AVI file writer, driven directly (no record thread): chunk layout, index, padding,
// header values, frame-rate rule, names, notifications, buffering and the file-length limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Storage.h"
#include "platform/Time.h"
#include "test_riff.h"
#include "test_task_util.h"

using namespace vx::test::task;

namespace {

using Fixture = WriterFixture;

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }

}  // namespace

// The worked example: 20 configuration bytes, a 1000-byte key frame, a 501-byte frame and a 160-byte audio frame.
TEST(TaskWriter, ChunkOffsetsFlagsPaddingAndHeaderOfTheExample) {
    Fixture f("example", true);
    std::vector<std::uint8_t> vol(20);
    for (std::size_t i = 0; i < vol.size(); ++i) vol[i] = static_cast<std::uint8_t>(0xA0 + i);
    ASSERT_EQ(f.writer->SetVolData(vol.data(), 20), 1);
    f.running = 1;  // a file ending on time posts its end
    f.fileId = 4242;
    ASSERT_EQ(f.Begin(), 0);

    const auto early = Bytes(100, 1);
    EXPECT_EQ(f.writer->AddVideo(0, early.data(), 100),
              -1);  // before the first key frame
    const auto a0 = Bytes(160, 2);
    EXPECT_EQ(f.writer->AddAudio(a0.data(), 160), -1);  // before the first video chunk
    const auto key = Bytes(1000, 3), p = Bytes(501, 4), a = Bytes(160, 5);
    EXPECT_EQ(f.writer->AddVideo(1, key.data(), 1000), 0);
    EXPECT_EQ(f.writer->State().videolen, 1028);
    EXPECT_EQ(f.writer->AddVideo(0, p.data(), 501), 0);
    EXPECT_EQ(f.writer->AddAudio(a.data(), 160), 0);
    ASSERT_EQ(f.writer->End(), 0);
    const CAviFileWriter::Snapshot written = f.writer->State();
    EXPECT_EQ(written.videolen, 1028 + 510);  // 8 + 501 + the pad byte
    EXPECT_EQ(written.reclen, 1708);

    const std::string path = f.writer->GetFilePath();
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(path);
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.CheckIndex(), "");
    const std::vector<vx::test::riff::Idx1Entry> idx = file.Index();
    ASSERT_EQ(idx.size(), 3u);
    // Lengths without the pad byte; offsets with it (the odd 501-byte chunk moves the next one on by 1).
    const vx::test::riff::Idx1Entry want[] = {
        {"00dc", 0x10, 4, 1020}, {"00dc", 0, 1032, 501}, {"01wb", 0x10, 1542, 160}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(idx[i].ckid, want[i].ckid) << i;
        EXPECT_EQ(idx[i].flags, want[i].flags) << i;
        EXPECT_EQ(idx[i].offset, want[i].offset) << i;
        EXPECT_EQ(idx[i].length, want[i].length) << i;
    }
    const auto& b = file.Bytes();
    const std::size_t movi = file.MoviBase();
    EXPECT_EQ(movi, AVI_FILE_HEADER_AV::kSize - 4);
    EXPECT_TRUE(std::equal(vol.begin(), vol.end(), b.begin() + static_cast<long>(movi + 4 + 8)));
    EXPECT_EQ(b[movi + 1032 + 8 + 501], 0);  // the pad byte
    EXPECT_EQ(file.MoviPadding(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(b[movi + 4 + 1706 + i], 0xFF);
    EXPECT_EQ(file.U32(file.Find("idx1")->offset + 4), 48u);
    EXPECT_EQ(b.size(), AVI_FILE_HEADER_AV::kSize + 1708 + 8 + 48);
    EXPECT_EQ(file.U32(vx::avi::kRiffSize), b.size() - 8);
    EXPECT_EQ(file.U32(vx::avi::kMoviListSizeAtAV), 1712u);
    EXPECT_EQ(file.U32(vx::avi::kAvihTotalFrames), 2u);
    EXPECT_EQ(file.U32(vx::avi::kVideoStrhLength), 2u);
    EXPECT_EQ(file.U32(vx::avi::kAudioStrhLength), 160u);  // G.711: samples, one a byte
    // Buffer sizes: the largest chunk of each stream and of the file; the byte rate stays the configured
    // 1 Mbit/s, above the 1706 bytes in 80 ms.
    EXPECT_EQ(file.U32(vx::avi::kVideoStrhSuggestedBuffer), 1020u);
    EXPECT_EQ(file.U32(vx::avi::kAudioStrhSuggestedBuffer), 160u);
    EXPECT_EQ(file.U32(vx::avi::kAvihSuggestedBuffer), 1020u);
    EXPECT_EQ(file.U32(vx::avi::kAvihMaxBytesPerSec), 125000u);

    const std::vector<Notice> n = f.host.Notices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].type, 1);
    EXPECT_EQ(n[1].type, 0);
    EXPECT_EQ(n[0].fileId, 4242);
    EXPECT_EQ(n[1].fileId, 4242);
    EXPECT_EQ(n[0].path, path);
    EXPECT_EQ(n[1].path, path);
}

namespace {

// FNV-1a, 64 bits.
std::uint64_t Hash(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

}  // namespace

// Reference files, written by the writer from fixed input (configuration bytes, key and other frames of
// odd and even lengths, a skipped slot filled, audio between), hold exactly the bytes they always have: a
// change to the layout or to a header value shows here. Its hash changes only with a change of the files
// that is meant.
TEST(TaskWriter, ReferenceFilesKeepTheirBytes) {
    struct Case {
        const char* name;
        bool audio;
        AudioCodec audioType;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"video only", false, AudioCodec::kG711, 0x1C12C02B23646CD4ull},  // buffer sizes of its chunks
        {"G.711", true, AudioCodec::kG711, 0xA7E0E8F66643C69Eull},        // its stream length in samples; buffer sizes
        {"AAC", true, AudioCodec::kAac,
         0x3D89E36A5EC6F708ull},  // a WAVEFORMATEX with its AudioSpecificConfig; buffer sizes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("golden", c.audio);
        AviFileFormat format = WriterFormat(320, 240, -1);
        format.audioType = c.audioType;
        format.audioSamplerate = c.audioType == AudioCodec::kAac ? 16000 : 8000;
        f.writer->Load(format);
        f.writer->SetStorageBase(f.dir.Path().c_str());
        std::vector<std::uint8_t> vol(21);
        for (std::size_t i = 0; i < vol.size(); ++i) vol[i] = static_cast<std::uint8_t>(0x40 + i);
        ASSERT_EQ(f.writer->SetVolData(vol.data(), 21), 1);
        ASSERT_EQ(f.Begin(), 0);
        for (int i = 0; i < 12; ++i) {
            const auto frame = Bytes(static_cast<std::size_t>(300 + 37 * i), static_cast<std::uint8_t>(i));
            const double ts = 1000.0 + 40.0 * (i < 6 ? i : i + 1);  // slot 6 is skipped
            ASSERT_EQ(f.writer->AddVideoAt(i % 5 == 0 ? 1 : 0, frame.data(), static_cast<int>(frame.size()), ts), 0);
            if (c.audio) {
                const auto audio = Bytes(static_cast<std::size_t>(160 + i % 3), static_cast<std::uint8_t>(0x80 + i));
                ASSERT_EQ(f.writer->AddAudio(audio.data(), static_cast<int>(audio.size())), 0);
            }
        }
        ASSERT_EQ(f.writer->End(), 0);
        const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
        ASSERT_TRUE(file.Ok()) << file.ErrorText();
        EXPECT_EQ(file.CheckIndex(), "");
        EXPECT_EQ(Hash(file.Bytes()), c.hash)
            << std::hex << "0x" << Hash(file.Bytes()) << " " << std::dec << file.Bytes().size() << " bytes";
    }
}

TEST(TaskWriter, FileNameFromLocalTimeKindAndStreamNumber) {
    struct Case {
        bool audio;
        int streamType, width, height;
        const char* tail;
    };
    const Case cases[] = {
        {true, 2, 704, 576, "-av-2.avi"},  {false, -1, 352, 288, "-vv-2.avi"}, {false, -1, 640, 360, "-vv-1.avi"},
        {false, 0, 320, 480, "-vv-1.avi"}, {false, -1, 0, 0, "-vv-1.avi"},     {true, 1, 352, 288, "-av-1.avi"},
    };
    for (const Case& c : cases) {
        Fixture f("names", c.audio, c.width, c.height, c.streamType);
        const vx::LocalTime before = vx::GetLocalTimeNow();
        ASSERT_EQ(f.Begin(), 0);
        const vx::LocalTime after = vx::GetLocalTimeNow();
        f.writer->End();
        char t1[16], t2[16];
        std::snprintf(t1, sizeof t1, "%02d%02d%02d", before.hour, before.minute, before.second);
        std::snprintf(t2, sizeof t2, "%02d%02d%02d", after.hour, after.minute, after.second);
        const std::string name = f.writer->GetFileName();
        EXPECT_TRUE(name == t1 + std::string(c.tail) || name == t2 + std::string(c.tail)) << name << " " << c.tail;
        EXPECT_TRUE(std::filesystem::exists(f.dir.Join(name))) << name;
    }
}

// The declared frame rate is the measured average when it exceeds the configured rate. Frames that carry
// time stamps are measured over their stamps, so a burst of buffered frames does not count as a high rate.
TEST(TaskWriter, MeasuredFrameRateRule) {
    struct Case {
        int frames;
        std::uint32_t ms;  // the file's clock
        double step;       // time stamp step of the frames, 0: no stamps noted
        std::uint32_t rate, usPerFrame;
        std::uint32_t scale = 1;
    };
    const Case cases[] = {
        {300, 10000, 0, 30, 33333},
        {200, 10000, 0, 25, 40000},
        {30, 900, 0, 25, 40000},
        {62, 2500, 0, 31, 32258},
        {87, 1000, 40.0, 25, 40000},  // pre-record burst: still 25
        {301, 1000, 1000.0 / 30, 30, 33333},
        {20, 1000, 40.0, 25, 40000},  // under a second of stamps
        // A clock 2 % fast: 26 fps would play frame 125 2.4 frames early, so thousandths of a frame.
        {126, 1000, 39.2, 25510, 39200, 1000},
        {27, 1000, 39.2, 26, 38461},  // over 26 frames 26 fps stays within half a frame
    };
    for (const Case& c : cases) {
        Fixture f("rate", false);
        // The file's clock runs c.ms while the frames are written.
        ASSERT_EQ(f.Begin(), 0);
        const auto frame = Bytes(10, 7);
        for (int i = 0; i < c.frames; ++i) {
            const int key = i == 0 ? 1 : 0;
            ASSERT_EQ(c.step > 0 ? f.writer->AddVideoAt(key, frame.data(), 10, 5000.0 + i * c.step, false)
                                 : f.writer->AddVideo(key, frame.data(), 10),
                      0);
        }
        vx::SetTickOffsetForTesting(c.ms);
        f.writer->End();
        vx::SetTickOffsetForTesting(0);
        const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
        ASSERT_TRUE(file.Ok()) << file.ErrorText();
        EXPECT_EQ(file.U32(vx::avi::kVideoStrhRate), c.rate) << c.frames << " in " << c.ms;
        EXPECT_EQ(file.U32(vx::avi::kVideoStrhScale), c.scale) << c.frames << " in " << c.ms;
        EXPECT_EQ(file.U32(vx::avi::kAvihMicroSecPerFrame), c.usPerFrame) << c.frames << " in " << c.ms;
    }
}

// The audio stream's header as readers take it: G.711's length in samples (a byte each: 30 s at 8 kHz in
// 40 ms pieces is 240,000), AAC's in frames, with a WAVEFORMATEX whose codec data is the AudioSpecificConfig
// of the frames' ADTS headers, which the chunks then go without; raw frames stay as they are.
TEST(TaskWriter, AudioHeaderValuesOfG711AndAac) {
    {
        Fixture f("g711_length", true);
        ASSERT_EQ(f.Begin(), 0);
        const auto key = Bytes(100, 1), piece = Bytes(320, 0x7F);
        ASSERT_EQ(f.writer->AddVideo(1, key.data(), 100), 0);
        for (int i = 0; i < 750; ++i) ASSERT_EQ(f.writer->AddAudio(piece.data(), 320), 0);
        ASSERT_EQ(f.writer->End(), 0);
        const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
        ASSERT_TRUE(file.Ok()) << file.ErrorText();
        EXPECT_EQ(file.U32(vx::avi::kAudioStrhLength), 240000u);
        EXPECT_EQ(file.U32(vx::avi::kAudioFormatSize), 16u);  // a WAVEFORMAT, as before
    }
    Fixture f("aac_block", true);
    AviFileFormat format = f.writer->Format();
    format.audioType = AudioCodec::kAac;
    format.audioSamplerate = 44100;  // the parameters say 44.1 kHz mono; the frames say 48 kHz stereo
    format.audioBits = 16;
    format.audioChannels = 1;
    f.writer->Load(format);
    f.writer->SetStorageBase(f.dir.Path().c_str());
    ASSERT_EQ(f.Begin(), 0);
    const auto key = Bytes(100, 1);
    ASSERT_EQ(f.writer->AddVideo(1, key.data(), 100), 0);
    // ADTS: MPEG-4, no CRC, LC, 48 kHz (index 3), 2 channels, 7 + 200 bytes, one raw data block.
    std::vector<std::uint8_t> adts = {0xFF, 0xF1, 0x4C, 0x80, 0x19, 0xFF, 0xFC};
    const auto raw = Bytes(200, 0x21);
    adts.insert(adts.end(), raw.begin(), raw.end());
    ASSERT_EQ(adts.size(), 207u);
    ASSERT_EQ(f.writer->AddAudio(adts.data(), 207), 0);
    ASSERT_EQ(f.writer->AddAudio(raw.data(), 200), 0);
    auto cut = adts;  // the header says a length the frame does not have: kept as it is
    cut.pop_back();
    ASSERT_EQ(f.writer->AddAudio(cut.data(), 206), 0);
    ASSERT_EQ(f.writer->End(), 0);
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.CheckIndex(), "");
    EXPECT_EQ(file.U32(vx::avi::kAudioStrhLength), 3u);
    EXPECT_EQ(file.U32(vx::avi::kAudioFormatSize), 20u);
    const auto& b = file.Bytes();
    EXPECT_EQ(vx::GetLE16(b.data() + vx::avi::kAudioFormatTag), 0x00FFu);
    EXPECT_EQ(vx::GetLE16(b.data() + vx::avi::kAudioCodecData - 2), 2u);  // cbSize
    EXPECT_EQ(b[vx::avi::kAudioCodecData], 0x11);                         // LC, 48 kHz,
    EXPECT_EQ(b[vx::avi::kAudioCodecData + 1], 0x90);                     //   2 channels
    const vx::test::riff::Chunk* strf = file.Find("hdrl/strl[1]/strf");
    ASSERT_NE(strf, nullptr);
    EXPECT_EQ(strf->End(), 4440u);
    const vx::test::riff::Chunk* junk = file.Find("hdrl/strl[1]/JUNK");
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->End(), 8560u);  // the room behind the format gives up its 4 bytes: the next list stays
    EXPECT_EQ(junk->size, 4112u);
    std::vector<std::uint32_t> sizes;
    for (const auto* c : file.MoviChunks()) {
        if (c->id == "01wb") sizes.push_back(c->size);
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{200, 200, 206}));
    EXPECT_EQ(b[file.MoviChunks()[1]->data], 0x21);  // the raw bytes, header gone
}

// A 4K-like key frame of 3 MB in a second of 1 Mbit/s video: readers that size their buffers by the header
// are told of the 3 MB, and of the byte rate the chunks really have.
TEST(TaskWriter, BufferSizesAndByteRateFollowTheChunks) {
    Fixture f("sizes", true);
    ASSERT_EQ(f.Begin(), 0);
    const auto key = Bytes(3000000, 1), frame = Bytes(1000, 2), piece = Bytes(320, 3);
    ASSERT_EQ(f.writer->AddVideo(1, key.data(), static_cast<int>(key.size())), 0);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(f.writer->AddVideo(0, frame.data(), 1000), 0);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(f.writer->AddAudio(piece.data(), 320), 0);
    ASSERT_EQ(f.writer->End(), 0);
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.U32(vx::avi::kVideoStrhSuggestedBuffer), 3000000u);
    EXPECT_EQ(file.U32(vx::avi::kAudioStrhSuggestedBuffer), 320u);
    EXPECT_EQ(file.U32(vx::avi::kAvihSuggestedBuffer), 3000000u);
    EXPECT_EQ(file.U32(vx::avi::kAvihMaxBytesPerSec), 3000008u + 24 * 1008 + 25 * 328);  // 25 frames: one second
}

TEST(TaskWriter, FileWithoutChunksKeepsNoIndexAndIsRenamed) {
    Fixture f("empty", false);
    ASSERT_EQ(f.Begin(), 0);
    f.writer->End();
    const std::string path = f.writer->GetFilePath();
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(path);
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.Bytes().size(), AVI_FILE_HEADER_VIDEO::kSize);
    EXPECT_EQ(file.Find("idx1"), nullptr);
    EXPECT_EQ(file.U32(vx::avi::kAvihTotalFrames), 0u);
    EXPECT_EQ(file.U32(vx::avi::kMoviListSizeAtVideo), 4u);
    EXPECT_EQ(file.U32(vx::avi::kRiffSize), AVI_FILE_HEADER_VIDEO::kSize - 8);
    EXPECT_TRUE(f.host.Notices().size() == 1 && f.host.Notices()[0].type == 1);  // stopping: no end posted
}

// A file that takes the final name while this one is written is someone else's: it survives, and this file
// gets another name, which its end notification reports.
TEST(TaskWriter, ForeignFileWithTheFinalNameSurvives) {
    Fixture f("foreign", false);
    f.running = 1;
    ASSERT_EQ(f.Begin(), 0);
    const std::string taken = f.writer->GetFilePath();
    { std::ofstream(taken, std::ios::binary) << "earlier recording"; }
    const auto frame = Bytes(50, 9);
    f.writer->AddVideo(1, frame.data(), 50);
    f.writer->End();
    std::ifstream in(taken, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "earlier recording");
    const std::string moved = f.writer->GetFilePath();
    EXPECT_NE(moved, taken);
    EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(moved).Ok());
    const auto n = f.host.Notices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[1].path, moved);
    EXPECT_EQ(f.dir.Files().size(), 2u);
}

// While a file is written it holds the writer lock, which a repair asks about, from the begin until the
// file has its final name; then the lock is gone.
TEST(TaskWriter, TheFileBeingWrittenHoldsTheWriterLock) {
    Fixture f("locked", false);
    ASSERT_EQ(f.Begin(), 0);
    const std::string tmp = f.writer->GetFilePath() + ".tmp";
    vx::CFileHandle probe;
    ASSERT_TRUE(vx::FsOpenExistingFile(tmp, false, &probe));
    EXPECT_EQ(vx::FsTryLockFile(probe), vx::FsLockResult::kBusy);
    const auto frame = Bytes(50, 9);
    f.writer->AddVideo(1, frame.data(), 50);
    f.writer->End();
    EXPECT_EQ(vx::FsTryLockFile(probe), vx::FsLockResult::kLocked) << "the lock outlived the file's writing";
    probe.Reset();
    EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath()).Ok());
}

#ifndef _WIN32
// Links and a FIFO planted under the coming temporary and final names (for the seconds a begin may fall
// in) are passed over: nothing outside the folder is created or changed, and the recording completes its
// file under the next free name, as a regular file. A link that takes the final name while the file is
// written is passed over as well.
TEST(TaskWriter, EntriesPlantedUnderTheComingNamesArePassedOver) {
    Fixture f("planted", false);
    CTempFolder outside("outside");
    const std::string secret = outside.Join("secret");
    { std::ofstream(secret, std::ios::binary) << "root's private file"; }
    const std::time_t now = std::time(nullptr);
    for (int k = 0; k < 3; ++k) {
        const std::time_t t = now + k;
        const std::tm local = *std::localtime(&t);
        char stem[32];
        std::snprintf(stem, sizeof stem, "%02d%02d%02d-vv-2", local.tm_hour, local.tm_min, local.tm_sec);
        const std::string s = f.dir.Join(stem);
        std::filesystem::create_symlink(secret, s + ".avi.tmp");
        std::filesystem::create_symlink(outside.Join("created"), s + "_2.avi.tmp");
        std::filesystem::create_symlink(secret, s + "_3.avi");
        ASSERT_EQ(mkfifo((s + "_4.avi.tmp").c_str(), 0666), 0);
    }
    f.running = 1;
    ASSERT_EQ(f.Begin(), 0);
    const std::string name = f.writer->GetFileName();
    ASSERT_EQ(name.substr(name.size() - 6), "_5.avi") << name;
    std::filesystem::create_symlink(secret, f.writer->GetFilePath());
    const auto frame = Bytes(50, 9);
    ASSERT_EQ(f.writer->AddVideo(1, frame.data(), 50), 0);
    f.writer->End();

    const std::string done = f.writer->GetFilePath();
    EXPECT_EQ(done.substr(done.size() - 6), "_6.avi");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(done)));
    EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(done).Ok());
    EXPECT_EQ(outside.Files(), std::vector<std::string>{"secret"});
    std::ifstream in(secret, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "root's private file");
    const auto n = f.host.Notices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[1].path, done);
}
#endif

// The storage folder is held from the recording's first file on: a folder renamed away (and a link or a
// new folder put at its path) keeps every later file of the recording, and the file in progress ends under
// its final name there. Only a folder that was removed is looked for again by its path.
TEST(TaskWriter, AFolderSwappedMidRecordingKeepsTheRecording) {
    struct Case {
        const char* what;
        bool swapInsideAFile;  // between a file's begin and its end, else between two files
        bool removeIt;         // the folder is removed and made again at its path (not renamed)
        bool link;             // a link to the victim's folder is put at the path, else a new folder
    };
    const Case cases[] = {
        {"renamed, a link put at its path, between files", false, false, true},
        {"renamed, a link put at its path, inside a file", true, false, true},
        {"renamed, a new folder put at its path", true, false, false},
        {"removed and made again", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f("swap", false);
        CTempFolder victim("victim");
        const std::string rec = f.dir.Join("rec");
        const std::string old = f.dir.Join("rec.old");
        ASSERT_TRUE(vx::FsCreateDirectory(rec));
        f.writer->SetStorageBase(rec.c_str());
        f.running = 1;
        const auto frame = Bytes(50, 9);
        auto swap = [&]() -> bool {
            std::error_code error;
            if (c.removeIt) {
                std::filesystem::remove_all(rec, error);
            } else {
                std::filesystem::rename(rec, old, error);
            }
            if (error) {
                std::printf("the held folder cannot be %s here (%s): nothing to swap\n",
                            c.removeIt ? "removed" : "renamed", error.message().c_str());
                return false;
            }
            if (c.link) {
                std::filesystem::create_directory_symlink(victim.Path(), rec, error);
                if (error) {
                    std::printf("cannot make a link here; case skipped\n");
                    return false;
                }
                return true;
            }
            return vx::FsCreateDirectory(rec);
        };
        ASSERT_EQ(f.Begin(), 0);
        f.writer->AddVideo(1, frame.data(), 50);
        if (c.swapInsideAFile && !swap()) continue;
        f.writer->End();
        if (!c.swapInsideAFile && !swap()) continue;
        ASSERT_EQ(f.Begin(), 0);
        f.writer->AddVideo(1, frame.data(), 50);
        f.writer->End();
        EXPECT_TRUE(victim.Files().empty()) << "a file went through the link";
        const std::string kept = c.removeIt ? rec : old;
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(kept)) files.push_back(e.path().filename().string());
        EXPECT_EQ(files.size(), c.removeIt ? 1u : 2u) << "every file of the recording in its folder";
        for (const std::string& name : files) {
            EXPECT_EQ(name.substr(name.size() - 4), ".avi") << name << " was stranded";
            EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(kept + "/" + name).Ok()) << name;
        }
        f.writer->EndRecording();
    }
}

// Every name of the second taken (planted, say, by a user who can write the folder): the search stops after
// its bound, says so once, and the same second is not searched again; a new second finds its name.
TEST(TaskWriter, EveryNameOfASecondTakenGivesUpThatSecond) {
    Fixture f("taken", false);
    CTraceCapture traces;
    // The writer's own clock (std::time may lag it by a few milliseconds at a second's turn).
    const vx::LocalTime now = vx::GetLocalTimeNow();
    const auto sameSecond = [&] {
        const vx::LocalTime t = vx::GetLocalTimeNow();
        return t.hour == now.hour && t.minute == now.minute && t.second == now.second;
    };
    char stem[32];
    std::snprintf(stem, sizeof stem, "%02d%02d%02d-vv-2", now.hour, now.minute, now.second);
    for (int n = 1; n <= CAviFileNames::kNameTries; ++n) {
        const std::string name = std::string(stem) + (n > 1 ? "_" + std::to_string(n) : std::string()) + ".avi";
        std::ofstream(f.dir.Join(name)) << "x";
    }
    const char* kGivenUp = "no free name for ";
    const int first = f.Begin();
    if (!sameSecond()) {
        std::printf("the second ended before the begin; case skipped\n");
        if (first == 0) f.writer->End();
        return;
    }
    EXPECT_EQ(first, -1);
    EXPECT_EQ(traces.Count(f.writer.get(), kGivenUp), 1);
    const int again = f.Begin();
    if (sameSecond()) {
        EXPECT_EQ(again, -1);
        EXPECT_EQ(traces.Count(f.writer.get(), kGivenUp), 1) << "the same second is not searched again";
    } else if (again == 0) {
        f.writer->End();
    }
    while (sameSecond()) vx::SleepMs(20);
    ASSERT_EQ(f.Begin(), 0) << "a new second has names";
    f.writer->End();
    EXPECT_GT(f.dir.Files().size(), static_cast<std::size_t>(CAviFileNames::kNameTries));
}

// Two recordings into one folder in the same second never share a file.
TEST(TaskWriter, TwoLiveRecordingsGetDistinctFiles) {
    Fixture a("twolive", false);
    std::atomic<std::int32_t> bRunning{0}, bFileId{0};
    const std::unique_ptr<CAviFileWriter> b = a.Another(bRunning, bFileId);
    ASSERT_EQ(a.Begin(), 0);
    ASSERT_EQ(b->Begin(false), 0);
    EXPECT_NE(a.writer->GetFileName(), b->GetFileName());
    const auto fa = Bytes(40, 0x11), fb = Bytes(60, 0x22);
    a.writer->AddVideo(1, fa.data(), 40);
    b->AddVideo(1, fb.data(), 60);
    b->End();
    a.writer->End();
    for (const CAviFileWriter* t : {a.writer.get(), b.get()}) {
        const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(t->GetFilePath());
        ASSERT_TRUE(file.Ok()) << file.ErrorText();
        ASSERT_EQ(file.Index().size(), 1u);
        EXPECT_EQ(file.Index()[0].length, t == b.get() ? 60u : 40u);
    }
}

// Frames that carry the pending bytes past 2 MiB go to the disk first; a frame larger than the buffer still
// arrives whole.
TEST(TaskWriter, LargeFramesAreFlushedAndKeptWhole) {
    Fixture f("large", false);
    ASSERT_EQ(f.Begin(), 0);
    const std::size_t sizes[] = {900000, 900000, 900000, 2500000, 77};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto frame = Bytes(sizes[i], static_cast<std::uint8_t>(i + 1));
        ASSERT_EQ(f.writer->AddVideo(i == 0 ? 1 : 0, frame.data(), static_cast<int>(sizes[i])), 0) << i;
    }
    f.writer->End();
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_EQ(file.CheckIndex(), "");
    const auto chunks = file.MoviChunks();
    ASSERT_EQ(chunks.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(chunks[i]->size, sizes[i]);
        EXPECT_EQ(file.U8(chunks[i]->data), i + 1);
        EXPECT_EQ(file.U8(chunks[i]->data + sizes[i] - 1), i + 1);
    }
}

// A file never grows past its length limit: the frame that would cross it is refused and the file stays sound.
TEST(TaskWriter, FileLengthLimitRefusesTheCrossingFrame) {
    Fixture f("limit", true);
    const std::uint32_t limit = AVI_FILE_HEADER_AV::kSize + 2000;
    f.writer->SetFileSizeLimitForTesting(limit);
    ASSERT_EQ(f.Begin(), 0);
    const auto frame = Bytes(100, 0x33);
    int written = 0, result = 0;
    for (int i = 0; i < 100 && result == 0; ++i) {
        result =
            i % 2 == 0 ? f.writer->AddVideo(i == 0 ? 1 : 0, frame.data(), 100) : f.writer->AddAudio(frame.data(), 100);
        if (result == 0) ++written;
    }
    EXPECT_EQ(result, -9);
    f.writer->End();
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath());
    ASSERT_TRUE(file.Ok()) << file.ErrorText();
    EXPECT_LE(file.Bytes().size(), limit);
    EXPECT_EQ(static_cast<int>(file.Index().size()), written);
    // One more pair of chunks and its index entries would not have fitted.
    EXPECT_GT(file.Bytes().size() + 108 + 16 + 3, limit);
}

// The storage path is used whole, even when the file's path is longer than 256 characters.
TEST(TaskWriter, LongStoragePathIsNotCut) {
#ifdef _WIN32
    GTEST_SKIP() << "the ANSI file functions of Windows stop at MAX_PATH";
#endif
    Fixture f("longpath", false);
    std::string deep = f.dir.Path();
    while (deep.size() < 250) deep += std::string(1, vx::kPathSeparator) + std::string(40, 'd');
    deep.resize(250);
    if (deep.back() == vx::kPathSeparator) deep.back() = 'e';
    std::filesystem::create_directories(deep);
    f.writer->SetStorageBase(deep.c_str());
    ASSERT_EQ(f.writer->GetStorageBase(), deep);
    ASSERT_EQ(f.Begin(), 0);
    f.writer->End();
    EXPECT_GT(f.writer->GetFilePath().size(), 256u);
    EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath()).Ok());
}

// A notification the control's window refuses is released by the writer (checked by the leak sanitizer).
TEST(TaskWriter, RefusedNotificationsAreReleased) {
    Fixture f("refused", false);
    f.host.refusePost.store(true);
    f.running = 1;
    ASSERT_EQ(f.Begin(), 0);
    f.writer->End();
    EXPECT_TRUE(f.host.Notices().empty());
    EXPECT_TRUE(vx::test::riff::CRiffFile::ParseFile(f.writer->GetFilePath()).Ok());
}

TEST(TaskWriter, EmptyOrUnusableFolderBeginsNoFile) {
    Fixture f("nofolder", false);
    f.writer->SetStorageBase("");
    EXPECT_EQ(f.Begin(), -1);
    f.writer->SetStorageBase(f.dir.Join("missing").c_str());
    EXPECT_EQ(f.Begin(), -1);
    EXPECT_TRUE(f.host.Notices().empty());
    EXPECT_TRUE(f.dir.Files().empty());
}
