#include "tools/report/FileProbe.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/feed/Continuity.h"
#include "tools/input/AvHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vx::tool {

// Every stream's codec is known from the headers, and the video's frame rate too.
static bool HeadersTellEnough(const AVFormatContext& fmt) {
    bool video = false;
    for (unsigned i = 0; i < fmt.nb_streams; ++i) {
        const AVStream& st = *fmt.streams[i];
        if (st.codecpar->codec_id == AV_CODEC_ID_NONE) return false;
        if (st.codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        video = true;
        if (st.avg_frame_rate.num <= 0 || st.avg_frame_rate.den <= 0) return false;
    }
    return video;
}

namespace {

void CountVideo(const AVPacket& pkt, const std::vector<std::uint8_t>& firstPrefix, CFileReport& r) {
    const auto length = static_cast<std::size_t>(std::max(pkt.size, 0));
    std::size_t skip = 0;
    if (r.m_video_frames == 0 && !firstPrefix.empty() && length > firstPrefix.size() &&
        std::equal(firstPrefix.begin(), firstPrefix.end(), pkt.data)) {
        skip = firstPrefix.size();
    }
    r.m_video_hashes.push_back(FrameHash(pkt.data + skip, length - skip));
    ++r.m_video_frames;
    if (pkt.flags & AV_PKT_FLAG_KEY) ++r.m_key_frames;
}

void CountAudio(const AVPacket& pkt, bool aac, CFileReport& r) {
    const auto length = static_cast<std::size_t>(std::max(pkt.size, 0));
    // Files of earlier versions kept AAC frames with their ADTS headers.
    r.m_audio_hashes.push_back(aac ? AacFrameHash(pkt.data, length) : FrameHash(pkt.data, length));
    ++r.m_audio_frames;
}

}  // namespace

CFileReport ProbeFile(const std::string& path, const std::vector<std::uint8_t>& firstPrefix) {
    CFileReport r;
    r.m_path = path;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        r.m_problem = "missing";
        return r;
    }
    r.m_bytes = static_cast<std::int64_t>(size);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        r.m_problem = "out of memory";
        return r;
    }
    // One packet per chunk as written: a parser would cut and join video packets at its own borders.
    raw->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);  // frees raw on failure
    if (rc < 0) {
        r.m_problem = AvError(rc);
        return r;
    }
    FormatPtr fmt(raw);
    // The file's headers name the codecs and the frame rate. Looking further (avformat_find_stream_info)
    // decodes the first video frames, many times the CPU of reading the whole file and hashing every frame,
    // so it is done only for a file whose headers leave one of them out.
    if (!HeadersTellEnough(*fmt)) {
        rc = avformat_find_stream_info(fmt.get(), nullptr);
        if (rc < 0) {
            r.m_problem = AvError(rc);
            return r;
        }
    }
    const int vi = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (vi < 0) {
        r.m_problem = "no video stream";
        return r;
    }
    r.m_video_codec = avcodec_get_name(fmt->streams[vi]->codecpar->codec_id);
    if (ai >= 0) r.m_audio_codec = avcodec_get_name(fmt->streams[ai]->codecpar->codec_id);
    const bool aac = ai >= 0 && fmt->streams[ai]->codecpar->codec_id == AV_CODEC_ID_AAC;
    PacketPtr pkt(av_packet_alloc());
    while ((rc = av_read_frame(fmt.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == vi) CountVideo(*pkt, firstPrefix, r);
        if (pkt->stream_index == ai) CountAudio(*pkt, aac, r);
        av_packet_unref(pkt.get());
    }
    if (rc != AVERROR_EOF) {
        r.m_problem = "read error: " + AvError(rc);
        return r;
    }
    const AVRational rate =
        fmt->streams[vi]->avg_frame_rate.num > 0 ? fmt->streams[vi]->avg_frame_rate : fmt->streams[vi]->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) r.m_seconds = static_cast<double>(r.m_video_frames) / av_q2d(rate);
    r.m_readable = true;
    return r;
}

}  // namespace vx::tool
