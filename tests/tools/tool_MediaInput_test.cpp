#include "tools/input/MediaInput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_media.h"
#include "tools/input/CodecConfig.h"
#include "tools/input/PictureWatch.h"
#include "vexmora/Plan.h"

extern "C" {
#include <libavcodec/adts_parser.h>
#include <libavformat/avformat.h>
}

using namespace vx::tool;

namespace {

// Inputs first, then the output options of each case.
const std::string kVideo1s = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 ";
// The tail already holds output options, so no further -i may follow this string.
const std::string kTone1s = "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -pix_fmt yuv420p -g 10 ";

std::unique_ptr<CMediaInput> Open(const std::string& path, bool loop = false) {
    std::string error;
    auto in = CMediaInput::Open(path, loop, nullptr, &error);
    EXPECT_TRUE(in) << error;
    return in;
}

// Reading stops when Next returns false; an error text still empty then shows that the input ended
// and did not fail. The limit bounds the reading of a looping input.
std::vector<CMediaFrame> ReadAll(CMediaInput& in, std::size_t limit = 100000) {
    std::vector<CMediaFrame> frames;
    CMediaFrame f;
    std::string error;
    while (frames.size() < limit && in.Next(f, &error)) frames.push_back(f);
    EXPECT_EQ(error, "");
    return frames;
}

// Accepts both Annex B start codes, 00 00 01 and 00 00 00 01. The size check covers b[3] and asks
// for at least one byte after the longer code.
bool StartsWithStartCode(const std::vector<std::uint8_t>& b) {
    return b.size() > 4 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || (b[2] == 0 && b[3] == 1));
}

}  // namespace

TEST(MediaInput, LengthPrefixedH264ComesOutAsAnnexBWithParameterSets) {
    const std::string path = vx::test::MakeMedia("h264.mp4", kVideo1s + kTone1s + "-c:v libx264 -bf 0 -c:a aac");
    ASSERT_NE(path, "");
    auto in = Open(path);
    const CInputDescription& d = in->Description();
    EXPECT_EQ(d.m_video.m_codec, "H264");
    EXPECT_EQ(d.m_video.m_width, 160);
    EXPECT_EQ(d.m_video.m_height, 120);
    EXPECT_EQ(d.m_video.m_framerate, 25);
    EXPECT_TRUE(d.m_paced);
    // Fatal, because the next line reads m_vol[4]. That index counts on the four-byte start code:
    // the H.264 unit header follows it, with the unit type in its low five bits.
    ASSERT_TRUE(StartsWithStartCode(d.m_video.m_vol));
    EXPECT_EQ(d.m_video.m_vol[4] & 0x1F, 7);  // SPS first
    ASSERT_TRUE(d.m_audio);
    EXPECT_EQ(d.m_audio->m_codec, "MPEG4-GENERIC");
    EXPECT_EQ(d.m_audio->m_samplerate, 8000);

    const auto frames = ReadAll(*in);
    std::size_t video = 0, audio = 0;
    double last = -1e9;
    for (const CMediaFrame& f : frames) {
        EXPECT_GE(f.m_time_ms, last);  // one clock, in order
        last = f.m_time_ms;
        if (f.m_video) {
            ++video;
            EXPECT_TRUE(StartsWithStartCode(f.m_data));
        } else {
            ++audio;
            // The ADTS parser is given no length and reads a whole header, so the size has to be
            // checked first.
            ASSERT_GE(f.m_data.size(), std::size_t{AV_AAC_ADTS_HEADER_SIZE});
            std::uint32_t samples = 0;
            std::uint8_t blocks = 0;
            EXPECT_EQ(av_adts_header_parse(f.m_data.data(), &samples, &blocks), 0);
            EXPECT_TRUE(f.m_key);
        }
    }
    EXPECT_EQ(video, 25u);
    // 8000 samples at 1024 per AAC frame are about 7.8 frames, so at least 7 full ones must
    // arrive.
    EXPECT_GE(audio, 7u);
    ASSERT_FALSE(frames.empty());
    // Audio may come first, but if video does, it has to start with a key frame.
    EXPECT_TRUE(frames.front().m_video ? frames.front().m_key : true);
}

TEST(MediaInput, AdtsInTheContainerIsNotFramedTwice) {
    const std::string path = vx::test::MakeMedia("aac.ts", kVideo1s + kTone1s + "-c:v libx264 -bf 0 -c:a aac");
    ASSERT_NE(path, "");
    auto in = Open(path);
    ASSERT_TRUE(in->Description().m_audio);
    for (const CMediaFrame& f : ReadAll(*in)) {
        if (f.m_video) continue;
        ASSERT_TRUE(IsAdtsFrame(f.m_data.data(), f.m_data.size()));
        // Behind the seven header bytes lies the raw AAC payload; another header there would mean
        // that a frame already in ADTS was wrapped again.
        EXPECT_FALSE(IsAdtsFrame(f.m_data.data() + 7, f.m_data.size() - 7));
    }
}

TEST(MediaInput, G711ComesInFortyMillisecondPieces) {
    const std::string path = vx::test::MakeMedia("g711.mov", kVideo1s + kTone1s + "-c:v libx264 -c:a pcm_mulaw");
    ASSERT_NE(path, "");
    auto in = Open(path);
    ASSERT_TRUE(in->Description().m_audio);
    EXPECT_EQ(in->Description().m_audio->m_codec, "PCMU");
    EXPECT_EQ(in->Description().m_audio->m_bits, 8);
    // 40 ms of one-byte samples at 8000 Hz are 320 bytes, and 25 such pieces make a second.
    EXPECT_EQ(in->Description().m_audio_frames_per_second, 25.0);
    std::size_t bytes = 0;
    double expected = -1;
    for (const CMediaFrame& f : ReadAll(*in)) {
        if (f.m_video) continue;
        // Negative until the first audio piece, whose start time is left open; each later piece
        // must begin 40 ms after the one before it.
        if (expected >= 0) {
            EXPECT_NEAR(f.m_time_ms, expected, 0.01);
        }
        EXPECT_LE(f.m_data.size(), 320u);
        expected = f.m_time_ms + 40.0;
        bytes += f.m_data.size();
    }
    EXPECT_EQ(bytes, 8000u);
}

TEST(MediaInput, LoopingKeepsTimeRisingAndRepeatsTheContent) {
    const std::string path = vx::test::MakeMedia("loop.mp4", kVideo1s + "-pix_fmt yuv420p -c:v mpeg4 -g 10");
    ASSERT_NE(path, "");
    auto in = Open(path, true);
    EXPECT_EQ(in->Description().m_video.m_codec, "MP4V");
    EXPECT_FALSE(in->Description().m_audio);
    EXPECT_FALSE(in->Description().m_video.m_vol.empty());  // the VOL header
    // One pass holds 25 frames, so 60 frames reach into the third pass (25 + 25 + 10), and frame
    // 25 is the first of the second pass.
    const auto frames = ReadAll(*in, 60);
    ASSERT_EQ(frames.size(), 60u);
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].m_time_ms, frames[i - 1].m_time_ms) << i;
    EXPECT_EQ(frames[25].m_data, frames[0].m_data);  // the second pass starts over
    EXPECT_NEAR(frames[25].m_time_ms - frames[0].m_time_ms, 1000.0, 0.5);
    EXPECT_TRUE(frames[25].m_key);
    EXPECT_GE(in->Loops(), 2);
}

// A looped input hands out every packet of every pass, whatever the container does with the AAC
// encoder's priming packet (a negative time, marked to be discarded) and with seeking back to the start.
TEST(MediaInput, LoopingKeepsEveryAacPacketOfEveryPass) {
    const std::string source = vx::test::MakeMedia(
        "loop_aac_source.mp4", kVideo1s +
                                   "-f lavfi -i sine=sample_rate=48000:duration=1 -pix_fmt yuv420p -g 25 "
                                   "-c:v libx264 -bf 0 -c:a aac -ac 1 -shortest");
    ASSERT_NE(source, "");
    for (const char* container : {"mp4", "mov", "mkv", "ts"}) {
        SCOPED_TRACE(container);
        const std::string path =
            vx::test::MakeMedia(std::string("loop_aac.") + container, "-i " + source + " -c copy -map 0");
        ASSERT_NE(path, "");
        std::vector<CMediaFrame> once = ReadAll(*Open(path));
        const auto audioOf = [](const std::vector<CMediaFrame>& frames) {
            std::vector<CMediaFrame> audio;
            for (const CMediaFrame& f : frames) {
                if (!f.m_video) audio.push_back(f);
            }
            return audio;
        };
        const std::vector<CMediaFrame> pass = audioOf(once);
        ASSERT_GE(pass.size(), 40u);
        auto in = Open(path, true);
        const std::vector<CMediaFrame> looped = audioOf(ReadAll(*in, once.size() * 3 + once.size() / 2));
        ASSERT_GE(looped.size(), pass.size() * 3);
        for (std::size_t i = 0; i < pass.size() * 3; ++i) {
            EXPECT_TRUE(looped[i].m_data == pass[i % pass.size()].m_data)
                << "audio frame " << i << " (" << looped[i].m_data.size() << " bytes at " << looped[i].m_time_ms
                << " ms) is not frame " << i % pass.size() << " of the pass (" << pass[i % pass.size()].m_data.size()
                << " bytes)";
        }
        // No time is left out for a frame either (the input's last frame may be cut short).
        const double frameMs = 1024000.0 / 48000.0;
        for (std::size_t i = 1; i < pass.size() * 3; ++i) {
            EXPECT_NEAR(looped[i].m_time_ms - looped[i - 1].m_time_ms, frameMs, frameMs / 2) << "audio frame " << i;
        }
    }
}

TEST(MediaInput, UnsupportedCodecsAndUnreadableInputs) {
    const std::string mjpeg = vx::test::MakeMedia("mjpeg.avi", kVideo1s + "-c:v mjpeg");
    ASSERT_NE(mjpeg, "");
    std::string error;
    EXPECT_FALSE(CMediaInput::Open(mjpeg, false, nullptr, &error));
    EXPECT_NE(error.find("unsupported video codec mjpeg"), std::string::npos) << error;
    EXPECT_NE(error.find("H.264, H.265 and MPEG-4 Part 2"), std::string::npos) << error;

    // Unsupported audio does not refuse the input as unsupported video does: it opens without
    // audio, gives one warning and delivers video frames only.
    const std::string pcm = vx::test::MakeMedia("pcm.mkv", kVideo1s + kTone1s + "-c:v libx264 -c:a pcm_s16le");
    ASSERT_NE(pcm, "");
    auto in = Open(pcm);
    EXPECT_FALSE(in->Description().m_audio);
    ASSERT_EQ(in->Description().m_warnings.size(), 1u);
    EXPECT_NE(in->Description().m_warnings[0].find("recording video only"), std::string::npos);
    for (const CMediaFrame& f : ReadAll(*in)) EXPECT_TRUE(f.m_video);

    const std::string audioOnly = vx::test::MakeMedia("tone.wav", kTone1s);
    ASSERT_NE(audioOnly, "");
    EXPECT_FALSE(CMediaInput::Open(audioOnly, false, nullptr, &error));
    EXPECT_NE(error.find("no video stream"), std::string::npos) << error;

    EXPECT_FALSE(CMediaInput::Open(vx::test::ScratchDir() + "/missing.mp4", false, nullptr, &error));
    EXPECT_NE(error.find("cannot open input"), std::string::npos) << error;
}

// x265 uses B-frames, and Matroska gives no decode times for the first of them.
TEST(MediaInput, H265FromMatroskaIsAnnexBInDecodeOrder) {
    const std::string path =
        vx::test::MakeMedia("h265.mkv", kVideo1s + "-pix_fmt yuv420p -g 10 -c:v libx265 -x265-params log-level=none");
    ASSERT_NE(path, "");
    auto in = Open(path);
    EXPECT_EQ(in->Description().m_video.m_codec, "H265");
    ASSERT_TRUE(StartsWithStartCode(in->Description().m_video.m_vol));
    // H.265 keeps the unit type in bits 1 to 6 of the first header byte, hence the shift before
    // the mask.
    EXPECT_EQ((in->Description().m_video.m_vol[4] >> 1) & 0x3F, 32);  // VPS first
    const auto frames = ReadAll(*in);
    ASSERT_EQ(frames.size(), 25u);
    for (const CMediaFrame& f : frames) EXPECT_TRUE(StartsWithStartCode(f.m_data));
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i].m_time_ms, frames[i - 1].m_time_ms) << i;
    // The frames come in the order the container holds them.
    AVFormatContext* fmt = nullptr;
    // The clip has no audio stream, so packet i of this plain reading belongs to frame i.
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    std::size_t i = 0;
    while (av_read_frame(fmt, pkt) >= 0 && i < frames.size()) {
        // The conversion only changes how units are delimited: a frame ends as its packet does.
        EXPECT_EQ(frames[i].m_data.back(), pkt->data[pkt->size - 1]) << i;
        EXPECT_EQ(pkt->flags & AV_PKT_FLAG_KEY ? 1 : 0, frames[i].m_key ? 1 : 0) << i;
        ++i;
        // Each packet read holds a reference that must be released before the packet is used
        // again.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
}

TEST(MediaInput, OnlyLiveNetworkSourcesGoUnpaced) {
    for (const char* live : {"rtsp://cam/1", "RTSP://cam/1", "udp://127.0.0.1:5000", "srt://h:1", "rtmp://h/a"})
        EXPECT_TRUE(IsLiveSource(live)) << live;
    // A network address alone does not make a source live: http and https are paced like files. In
    // c:rtsp the protocol name is not the scheme, so it does not count.
    for (const char* paced :
         {"clip.mp4", "/tmp/a.ts", "file:clip.mp4", "http://h/clip.mp4", "https://h/live.m3u8", "c:rtsp"})
        EXPECT_FALSE(IsLiveSource(paced)) << paced;
}

// An MPEG-TS source whose clock was reset (from 1020 s back to 0, as a camera that restarted does): the
// demuxer corrects the reset as if the 33-bit counter had wrapped; the time line judges the jump on the
// nearest time, a jump back, not one forward by a day and more.
TEST(MediaInput, AClockResetOfMpegTsIsAJumpBackNotAWrapForward) {
    const std::string before = vx::test::MakeMedia(
        "reset-a.ts", kVideo1s + "-pix_fmt yuv420p -g 10 -c:v libx264 -bf 0 -output_ts_offset 1020 -f mpegts");
    const std::string after =
        vx::test::MakeMedia("reset-b.ts", kVideo1s + "-pix_fmt yuv420p -g 10 -c:v libx264 -bf 0 -f mpegts");
    ASSERT_NE(before, "");
    ASSERT_NE(after, "");
    const std::string joined = vx::test::ScratchDir() + "/reset.ts";
    ASSERT_EQ(std::system(("cat '" + before + "' '" + after + "' > '" + joined + "'").c_str()), 0);
    auto in = Open(joined);
    std::vector<double> jumps;
    for (const CMediaFrame& f : ReadAll(*in))
        if (f.m_jump_ms != 0.0) jumps.push_back(f.m_jump_ms);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_NEAR(jumps[0], -1020000.0, 2000.0);
}

// A key frame with other parameter sets than those in use, and another picture size: the video as it is
// from there on; the same parameter sets, or none, are no change.
TEST(MediaInput, AKeyFrameWithAnotherPictureIsTold) {
    for (const std::string codec : {"libx264", "mpeg4"}) {
        SCOPED_TRACE(codec);
        const std::string a =
            vx::test::MakeMedia("a-" + codec + ".ts", kVideo1s + "-g 10 -c:v " + codec + " -f mpegts");
        const std::string b = vx::test::MakeMedia(
            "b-" + codec + ".ts",
            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -g 10 -c:v " + codec + " -f mpegts");
        ASSERT_NE(a, "");
        ASSERT_NE(b, "");
        auto first = Open(a);
        auto second = Open(b);
        const CVideoInfo now = first->Description().m_video;
        const EVideoCodec kind = codec == "mpeg4" ? EVideoCodec::Mpeg4 : EVideoCodec::H264;
        CPictureWatch watch(kind, now.m_vol);
        for (const CMediaFrame& f : ReadAll(*first)) {
            if (f.m_key) {
                EXPECT_FALSE(watch.Check(f.m_data, now));
            }
        }
        bool told = false;
        for (const CMediaFrame& f : ReadAll(*second)) {
            if (!f.m_key) continue;
            const auto changed = watch.Check(f.m_data, now);
            if (told) {
                EXPECT_FALSE(changed);  // told once: these are the sets in use now
                continue;
            }
            ASSERT_TRUE(changed);
            told = true;
            EXPECT_EQ(changed->m_width, 320);
            EXPECT_EQ(changed->m_height, 240);
            EXPECT_EQ(changed->m_vol, ParameterSetsOf(kind, second->Description().m_video.m_vol));
        }
        EXPECT_TRUE(told);
    }
}

namespace {

std::vector<std::uint8_t> FileBytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Where the n-th start code of an Annex B stream begins (its first zero).
std::size_t NthStartCode(const std::vector<std::uint8_t>& b, int n) {
    for (std::size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && n-- == 0) return i > 0 && b[i - 1] == 0 ? i - 1 : i;
    }
    return b.size();
}

// A raw H.264 clip (SPS, PPS, then pictures) and where its second picture's unit begins (the fourth start
// code); empty when ffmpeg made none.
std::pair<std::vector<std::uint8_t>, std::size_t> RawClip(const std::string& name) {
    const std::string raw = vx::test::MakeMedia(name, kVideo1s + "-pix_fmt yuv420p -g 10 -c:v libx264 -bf 0 -f h264");
    std::vector<std::uint8_t> clip = raw.empty() ? std::vector<std::uint8_t>{} : FileBytesOf(raw);
    const std::size_t second = NthStartCode(clip, 3);
    return {second < clip.size() ? std::move(clip) : std::vector<std::uint8_t>{}, second};
}

}  // namespace

// Raw H.264 (a camera board's encoder into a pipe, ffmpeg -f h264) carries no time stamps: its frames are
// placed on the frame rate's grid and recorded, instead of dropped.
TEST(MediaInput, RawH264WithoutTimeStampsIsStampedByItsFrameRate) {
    const std::string path =
        vx::test::MakeMedia("raw.h264", kVideo1s + "-pix_fmt yuv420p -g 10 -c:v libx264 -bf 0 -f h264");
    ASSERT_NE(path, "");
    auto in = Open(path);
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->Description().m_paced);
    const std::vector<CMediaFrame> frames = ReadAll(*in);
    ASSERT_EQ(frames.size(), 25u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NEAR(frames[i].m_time_ms - frames[0].m_time_ms, 40.0 * static_cast<double>(i), 0.01) << i;
        EXPECT_EQ(frames[i].m_key, i % 10 == 0) << i;
        EXPECT_TRUE(StartsWithStartCode(frames[i].m_data)) << i;
    }
}

// A frame above the recorder's limit is handed on without its bytes (refused, counted): the tool never
// copies what the recorder would refuse.
TEST(MediaInput, AFrameLargerThanTheRecorderTakesIsNotCopied) {
    const auto [clip, second] = RawClip("hostile.h264");
    ASSERT_FALSE(clip.empty());
    const std::vector<std::uint8_t> filler(vexmora::kMaxVideoFrameBytes + (256u << 10), 0xAB);  // no start code

    // An SEI unit of more than 16 MiB glued to the second picture: that picture is too large.
    std::vector<std::uint8_t> big(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(second));
    for (const std::uint8_t c : {0, 0, 0, 1, 0x06, 0x05}) big.push_back(c);
    big.insert(big.end(), filler.begin(), filler.end());
    big.insert(big.end(), clip.begin() + static_cast<std::ptrdiff_t>(second), clip.end());
    const std::string bigPath = vx::test::ScratchDir() + "/oversized.h264";
    WriteBytes(bigPath, big);
    {
        auto in = Open(bigPath);
        ASSERT_TRUE(in);
        const std::vector<CMediaFrame> frames = ReadAll(*in);
        std::size_t refused = 0;
        for (const CMediaFrame& f : frames) {
            EXPECT_LE(f.m_data.size(), vexmora::kMaxVideoFrameBytes);
            if (f.m_refused_bytes > 0) {
                ++refused;
                EXPECT_TRUE(f.m_data.empty());
                EXPECT_GT(f.m_refused_bytes, vexmora::kMaxVideoFrameBytes);
            }
        }
        EXPECT_EQ(refused, 1u);
        EXPECT_EQ(frames.size(), 25u) << "every other frame comes out";
    }
}

// A source that cannot seek (a camera over the network, a pipe) and sends a frame that never ends: the read
// stops after a bounded amount, instead of the demuxer gathering it into memory without end.
TEST(MediaInput, AFrameThatNeverEndsStopsTheReadOfASourceThatCannotSeek) {
    // Named copies, not structured bindings: a lambda below captures them (C++17).
    const auto made = RawClip("endless.h264");
    const std::vector<std::uint8_t>& clip = made.first;
    const std::size_t second = made.second;
    ASSERT_FALSE(clip.empty());
    const std::string fifo = vx::test::ScratchDir() + "/endless.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the reader gives up first: the writer's next write fails, it stops
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::vector<std::uint8_t> head(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(second + 4));
        bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        const std::vector<std::uint8_t> filler(1u << 20, 0xAB);
        for (int mib = 0; ok && mib < 64; ++mib) ok = write(fd, filler.data(), filler.size()) > 0;
        close(fd);
    });
    std::string error;
    auto in = CMediaInput::Open(fifo, false, nullptr, &error);
    if (in) {
        CMediaFrame f;
        while (in->Next(f, &error)) {}
    }
    in.reset();
    writer.join();
    EXPECT_NE(error.find("without a whole frame"), std::string::npos) << error;
}
