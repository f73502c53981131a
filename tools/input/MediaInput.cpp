#include "tools/input/MediaInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/input/AvHandles.h"
#include "tools/input/AvInterrupt.h"
#include "tools/input/Clock.h"
#include "tools/input/CodecConfig.h"
#include "tools/input/FrameQueue.h"
#include "tools/input/PictureWatch.h"
#include "tools/input/RtpLosses.h"
#include "tools/input/TimeLine.h"
#include "vexmora/Plan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace vx::tool {

namespace {

// The open of a network input is also abandoned by the interrupt check this long after the option's
// timeout, for protocols that do not apply the option to every wait.
constexpr double kTimeoutGraceMs = 2000.0;
// Audio packets of a looped input kept from its first pass to be handed out again (see m_lead_audio).
constexpr std::size_t kMaxLeadPackets = 64;
// A read gets at least this long, however long ago the last media came (a paced input reads ahead).
constexpr double kShortestReadWaitMs = 1000.0;

double ToMs(std::int64_t ts, AVRational tb) { return static_cast<double>(ts) * 1000.0 * tb.num / tb.den; }

// A demuxer that gathers each frame out of a byte stream holds what it read until the frame is whole: a
// source that sends a frame that never ends (a camera, a stream over the network) would grow it without
// bound. Reading this much more than the largest frame the recorder takes, with no packet coming out, ends
// the read. Opening the input and looking at its streams may read the probe's own bound on top.
constexpr std::int64_t kMaxBytesPerPacket = std::int64_t{vexmora::kMaxVideoFrameBytes} + (1 << 20);
constexpr std::int64_t kMaxBytesWhileOpening = kMaxBytesPerPacket + 8000000;

// The packets of one kind in one pass of a looped input, relative to the container's start time.
struct CPassSpan {
    bool m_have = false;
    double m_first_ms = 0.0;  // the earliest packet
    double m_end_ms = 0.0;    // the latest end of one
    void Note(double t, double end) {
        m_first_ms = m_have ? std::min(m_first_ms, t) : t;
        m_end_ms = m_have ? std::max(m_end_ms, end) : end;
        m_have = true;
    }
    // How long the pass lasts: from the start time (or an earlier packet: an AAC encoder's priming frame, or
    // video in decode order) to the latest end.
    double Length() const { return m_have ? m_end_ms - std::min(0.0, m_first_ms) : 0.0; }
};

std::vector<std::uint8_t> Bytes(const std::uint8_t* p, int n) {
    return n > 0 && p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>{};
}

}  // namespace

struct CMediaInput::CState {
    CInterrupt m_interrupt;
    double m_timeout_ms = 0.0;  // network inputs only
    FormatPtr m_fmt;
    CLossWatch m_losses;  // ends before the reader it counts for
    PacketPtr m_pkt;
    BsfPtr m_bsf;                             // null when the video is stored in Annex B already
    std::optional<CPictureWatch> m_pictures;  // live inputs: the picture size their key frames give
    double m_last_media_ms = 0.0;             // wall time a packet of the video or audio came last
    bool m_read_timed_out = false;            // the last read gave a packet only as it timed out
    int m_video_index = -1;
    int m_audio_index = -1;
    AVCodecID m_audio_codec = AV_CODEC_ID_NONE;
    std::optional<CAacConfig> m_aac;  // set when raw AAC needs ADTS headers
    CInputDescription m_desc;
    bool m_loop = false;
    std::int32_t m_loops = 0;
    bool m_eof = false;
    double m_origin_ms = 0.0;       // container start time
    double m_loop_offset_ms = 0.0;  // added to every time of the current pass
    CPassSpan m_video_span;         // of the current pass
    CPassSpan m_audio_span;
    // Audio packets of the first pass at or before the start time, which a seek back to it may pass over (an
    // AAC encoder's priming frame lies before it; Matroska's cues point at the video block behind an audio
    // one): each later pass hands out those its own first audio packet comes after.
    std::vector<PacketPtr> m_lead_audio;
    bool m_pass_audio_seen = false;
    double m_unstamped_ms = -1.0;  // video without time stamps (raw H.264): paced, the time of the last one;
                                   // live, the wall time of the first; -1: none yet
    CFrameQueue m_queue;
    std::optional<CG711Pieces> m_g711;  // G.711 audio: in pieces

    void Queue(CMediaFrame&& f) { m_queue.Add(std::move(f), m_interrupt.m_clock.NowMs()); }
    void QueueG711(const std::uint8_t* data, int size, double timeMs, bool flush);
    bool QueueVideo(const AVPacket* pkt, std::string* error);
    void QueueAudio(const AVPacket* pkt);
    bool ReadMore(std::string* error);
    void ArmRead();
    bool ReadGaveNothing(int rc, std::string* error);
    bool StartOver(std::string* error);
    void ReadAudio(const AVPacket* pkt);
    // The steps of Open, in order.
    bool OpenContainer(const std::string& url, const CInputOptions& options, std::string* error);
    bool TakeVideo(const std::string& url, std::string* error);
    bool ConvertToAnnexB(EVideoCodec codec, const AVStream* vs, std::string* error);
    void TakeAudio();
    void DiscardOtherStreams();
    bool Interrupted() { return m_interrupt.m_interrupted && m_interrupt.m_interrupted(); }
    double UnstampedMs(double step);
    double RelativeMs(std::int64_t ts, const AVStream* st) const { return ToMs(ts, st->time_base) - m_origin_ms; }
};

void CMediaInput::CState::QueueG711(const std::uint8_t* data, int size, double timeMs, bool flush) {
    m_g711->Add(data, size > 0 ? static_cast<std::size_t>(size) : 0, timeMs, flush,
                [&](CMediaFrame&& f, double length) {
                    m_audio_span.Note(f.m_time_ms, f.m_time_ms + length);
                    f.m_time_ms += m_loop_offset_ms;
                    Queue(std::move(f));
                });
}

bool CMediaInput::CState::QueueVideo(const AVPacket* in, std::string* error) {
    const AVStream* st = m_fmt->streams[m_video_index];
    auto emit = [&](const AVPacket* p) {
        if (p->size <= 0) return;
        const std::int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        CMediaFrame f;
        f.m_video = true;
        f.m_key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        const double step = 1000.0 / std::max(1, m_desc.m_video.m_framerate);
        const double rel = ts != AV_NOPTS_VALUE ? RelativeMs(ts, st) : UnstampedMs(step);
        f.m_time_ms = rel + m_loop_offset_ms;
        const double dur = p->duration > 0 ? ToMs(p->duration, st->time_base) : step;
        m_video_span.Note(rel, rel + dur);
        // Larger than the recorder takes: never copied, only told of.
        if (static_cast<std::uint32_t>(p->size) > vexmora::kMaxVideoFrameBytes) {
            f.m_refused_bytes = static_cast<std::size_t>(p->size);
            Queue(std::move(f));
            return;
        }
        f.m_data = Bytes(p->data, p->size);
        if (f.m_key && m_pictures) {
            f.m_video_change = m_pictures->Check(f.m_data, m_desc.m_video);
            if (f.m_video_change) m_desc.m_video = *f.m_video_change;
        }
        Queue(std::move(f));
    };
    if (!m_bsf) {
        emit(in);
        return true;
    }
    PacketPtr copy(av_packet_clone(in));
    if (!copy) {
        *error = "out of memory";
        return false;
    }
    int rc = av_bsf_send_packet(m_bsf.get(), copy.get());
    if (rc < 0) {
        *error = "cannot convert video to Annex B: " + AvError(rc);
        return false;
    }
    PacketPtr out(av_packet_alloc());
    while ((rc = av_bsf_receive_packet(m_bsf.get(), out.get())) == 0) {
        emit(out.get());
        av_packet_unref(out.get());
    }
    return true;
}

void CMediaInput::CState::QueueAudio(const AVPacket* p) {
    const AVStream* st = m_fmt->streams[m_audio_index];
    const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (p->size <= 0 || ts == AV_NOPTS_VALUE) return;
    const double rel = RelativeMs(ts, st);
    if (m_audio_codec == AV_CODEC_ID_PCM_MULAW) {
        // A gap in the input starts the next piece at the packet's own time.
        QueueG711(p->data, p->size, rel, false);
        return;
    }
    CMediaFrame f;
    f.m_video = false;
    f.m_key = true;
    f.m_time_ms = rel + m_loop_offset_ms;
    const double dur =
        p->duration > 0 ? ToMs(p->duration, st->time_base) : 1024000.0 / std::max(1, m_desc.m_audio->m_samplerate);
    m_audio_span.Note(rel, rel + dur);
    const auto size = static_cast<std::size_t>(p->size);
    if (m_aac && !IsAdtsFrame(p->data, size)) {
        const auto header = BuildAdtsHeader(*m_aac, size);
        if (!header) return;  // longer than any AAC frame can be
        f.m_data.assign(header->begin(), header->end());
    }
    f.m_data.insert(f.m_data.end(), p->data, p->data + p->size);
    Queue(std::move(f));
}

void CMediaInput::CState::ReadAudio(const AVPacket* pkt) {
    const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (m_loops == 0) {
        const bool lead = ts != AV_NOPTS_VALUE && RelativeMs(ts, m_fmt->streams[m_audio_index]) <= 0.0;
        if (lead && m_lead_audio.size() < kMaxLeadPackets) {
            PacketPtr copy(av_packet_clone(pkt));
            if (copy) m_lead_audio.push_back(std::move(copy));
        }
    } else if (!m_pass_audio_seen && ts != AV_NOPTS_VALUE) {
        for (const PacketPtr& p : m_lead_audio) {
            if (p->pts != AV_NOPTS_VALUE && p->pts < ts) QueueAudio(p.get());
        }
    }
    m_pass_audio_seen = true;
    QueueAudio(pkt);
}

// A video frame without a time stamp (a raw elementary stream has none) is placed on the frame rate's grid
// when the input is paced by its stamps, else at its arrival, on the input's own clock.
double CMediaInput::CState::UnstampedMs(double step) {
    if (m_desc.m_paced) {
        m_unstamped_ms = m_unstamped_ms < 0.0 ? 0.0 : m_unstamped_ms + step;
        return m_unstamped_ms;
    }
    if (m_unstamped_ms < 0.0) m_unstamped_ms = m_interrupt.m_clock.NowMs();
    return m_interrupt.m_clock.NowMs() - m_unstamped_ms;
}

bool CMediaInput::CState::StartOver(std::string* error) {
    // The next pass begins after the longer of the two streams' passes.
    const double length = std::max(m_video_span.Length(), m_audio_span.Length());
    if (length <= 0.0) return false;  // a pass without frames would loop forever
    const std::int64_t start = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time : 0;
    const int rc = av_seek_frame(m_fmt.get(), -1, start, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        *error = "cannot start the input over: " + AvError(rc);
        return false;
    }
    if (m_bsf) av_bsf_flush(m_bsf.get());
    m_loop_offset_ms += length;
    m_video_span = CPassSpan();
    m_audio_span = CPassSpan();
    m_pass_audio_seen = false;
    if (m_desc.m_paced) m_unstamped_ms = -1.0;  // a new pass starts its grid again
    ++m_loops;
    return true;
}

// The timeout counts from the last media, not from this call: a source that still sends something else
// (RTCP reports, a stream left out) but no frames is silent all the same.
void CMediaInput::CState::ArmRead() {
    if (m_timeout_ms > 0.0) {
        const double now = m_interrupt.m_clock.NowMs();
        m_interrupt.m_deadline_ms = std::max(m_last_media_ms + m_timeout_ms, now + kShortestReadWaitMs);
        m_interrupt.m_timed_out = false;
    } else {
        m_interrupt.Arm(0.0);
    }
    m_interrupt.Guard(kMaxBytesPerPacket);
}

// A read that gave no packet: the end of a pass or of the input, a stop, or a failure; what ReadMore returns.
bool CMediaInput::CState::ReadGaveNothing(int rc, std::string* error) {
    if (rc == AVERROR_EOF || (m_fmt->pb && avio_feof(m_fmt->pb))) {
        if (m_audio_codec == AV_CODEC_ID_PCM_MULAW) QueueG711(nullptr, 0, 0.0, true);
        if (m_loop && StartOver(error)) return true;
        m_eof = true;
        return error->empty();
    }
    if (Interrupted()) {
        m_eof = true;
        return true;
    }
    *error = rc == AVERROR(ETIMEDOUT) || rc == AVERROR_EXIT
                 ? "the input sent nothing for " + std::to_string(std::lround(m_timeout_ms / 1000.0)) + " s"
                 : "cannot read the input: " + AvError(rc);
    return false;
}

bool CMediaInput::CState::ReadMore(std::string* error) {
    if (m_read_timed_out) {
        *error = "the input sent nothing for " + std::to_string(std::lround(m_timeout_ms / 1000.0)) + " s";
        return false;
    }
    ArmRead();
    const int rc = av_read_frame(m_fmt.get(), m_pkt.get());
    if (rc < 0 && m_interrupt.m_too_large) {
        *error = "the input sent more than " + std::to_string(kMaxBytesPerPacket >> 20) +
                 " MiB without a whole frame (one larger than the recorder takes, or one that never ends)";
        return false;
    }
    // What comes out of a read that timed out is what the demuxer held back (a parser's last frame): the
    // source is silent all the same, and the next read fails at once.
    m_read_timed_out = rc >= 0 && m_interrupt.m_timed_out;
    if (rc < 0 && m_interrupt.m_timed_out) {
        *error = "the input sent nothing for " + std::to_string(std::lround(m_timeout_ms / 1000.0)) + " s";
        return false;
    }
    if (rc < 0) return ReadGaveNothing(rc, error);
    bool ok = true;
    if (!m_read_timed_out && (m_pkt->stream_index == m_video_index || m_pkt->stream_index == m_audio_index)) {
        m_last_media_ms = m_interrupt.m_clock.NowMs();
    }
    if (m_pkt->stream_index == m_video_index) {
        ok = QueueVideo(m_pkt.get(), error);
    } else if (m_pkt->stream_index == m_audio_index) {
        ReadAudio(m_pkt.get());
    }
    av_packet_unref(m_pkt.get());
    return ok;
}

CMediaInput::CMediaInput(std::unique_ptr<CState> state) : m_state(std::move(state)) {}
CMediaInput::~CMediaInput() = default;

const CInputDescription& CMediaInput::Description() const { return m_state->m_desc; }
std::int32_t CMediaInput::Loops() const { return m_state->m_loops; }
std::int64_t CMediaInput::PacketsLost() const { return m_state->m_losses.Lost(); }

bool CMediaInput::Next(CMediaFrame& frame, std::string* error) {
    CState& s = *m_state;
    return s.m_queue.Next([&] { return s.m_eof; }, [&] { return s.Interrupted(); },
                          [&](std::string* e) { return s.ReadMore(e); }, frame, error);
}

namespace {

std::optional<EVideoCodec> VideoCodecOf(AVCodecID id, std::string* name) {
    switch (id) {
        case AV_CODEC_ID_H264: *name = "H264"; return EVideoCodec::H264;
        case AV_CODEC_ID_HEVC: *name = "H265"; return EVideoCodec::H265;
        case AV_CODEC_ID_MPEG4: *name = "MP4V"; return EVideoCodec::Mpeg4;
        default: return std::nullopt;
    }
}

// The period of a stream's time-stamp counter, when it is short enough to wrap in a recording's time.
double WrapMs(const AVStream* st) {
    if (st->pts_wrap_bits <= 0 || st->pts_wrap_bits >= 63) return 0.0;
    return ToMs(std::int64_t{1} << st->pts_wrap_bits, st->time_base);
}

std::int32_t RoundRate(AVRational r) {
    if (r.num <= 0 || r.den <= 0) return 0;
    return static_cast<std::int32_t>(std::lround(av_q2d(r)));
}

}  // namespace

namespace {

struct CDictFree {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

}  // namespace

std::unique_ptr<CMediaInput> CMediaInput::Open(const std::string& url, bool loop, std::function<bool()> interrupted,
                                               std::string* error) {
    CInputOptions o;
    o.m_loop = loop;
    o.m_interrupted = std::move(interrupted);
    return Open(url, o, error);
}

namespace {

// The options of an open: the timeouts of a network input (and the RTSP transport).
std::unique_ptr<AVDictionary, CDictFree> OpenOptions(const std::string& url, const CInputOptions& options) {
    AVDictionary* dict = nullptr;
    if (IsNetworkSource(url) && options.m_timeout_s > 0.0) {
        // Microseconds: "timeout" is the socket wait of rtsp, tcp, udp and http; "rw_timeout" every other
        // protocol's read.
        const std::string us = std::to_string(static_cast<std::int64_t>(options.m_timeout_s * 1e6));
        av_dict_set(&dict, "timeout", us.c_str(), 0);
        av_dict_set(&dict, "rw_timeout", us.c_str(), 0);
    }
    if (SchemeOf(url) == "rtsp" || SchemeOf(url) == "rtsps") {
        av_dict_set(&dict, "rtsp_transport", options.m_rtsp_transport.c_str(), 0);
    }
    return std::unique_ptr<AVDictionary, CDictFree>(dict);
}

}  // namespace

bool CMediaInput::CState::OpenContainer(const std::string& url, const CInputOptions& options, std::string* error) {
    if (IsNetworkSource(url) && options.m_timeout_s > 0.0) m_timeout_ms = options.m_timeout_s * 1000.0;
    std::unique_ptr<AVDictionary, CDictFree> opts = OpenOptions(url, options);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        *error = "out of memory";
        return false;
    }
    raw->interrupt_callback.callback = InterruptTrampoline;
    raw->interrupt_callback.opaque = &m_interrupt;
    // The open and the look at the first packets together may take the timeout once each.
    m_interrupt.Arm(m_timeout_ms > 0.0 ? m_timeout_ms + kTimeoutGraceMs : 0.0);
    AVDictionary* given = opts.release();
    const double openedAt = m_interrupt.m_clock.NowMs();
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &given);  // frees raw on failure
    opts.reset(given);
    const std::string waited = std::to_string(std::lround(options.m_timeout_s)) + " s";
    // A protocol that gives up at its timeout says so in its own words (rtsp: invalid data).
    auto timedOut = [&](int code) {
        return m_interrupt.m_timed_out || code == AVERROR(ETIMEDOUT) ||
               (m_timeout_ms > 0.0 && m_interrupt.m_clock.NowMs() - openedAt >= m_timeout_ms);
    };
    const std::string shown = MaskedUrl(url);
    if (rc < 0) {
        *error = "cannot open input " + shown + ": " + (timedOut(rc) ? "no answer in " + waited : AvError(rc));
        return false;
    }
    m_fmt.reset(raw);
    m_losses.Start(raw);
    // A source that cannot seek (a network stream, a pipe) is read as it comes: its bytes are guarded.
    if (m_fmt->pb != nullptr && (m_fmt->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) m_interrupt.m_pb = m_fmt->pb;
    m_interrupt.Arm(m_timeout_ms > 0.0 ? m_timeout_ms + kTimeoutGraceMs : 0.0);
    m_interrupt.Guard(kMaxBytesWhileOpening);
    rc = avformat_find_stream_info(m_fmt.get(), nullptr);
    if (rc < 0 || m_interrupt.m_too_large) {
        const std::string why = m_interrupt.m_too_large ? "more than " + std::to_string(kMaxBytesWhileOpening >> 20) +
                                                              " MiB without a whole frame"
                                : timedOut(rc) ? "the source sent no video in " + waited
                                               : AvError(rc);
        *error = "cannot read input " + shown + ": " + why;
        return false;
    }
    m_pkt.reset(av_packet_alloc());
    if (!m_pkt) {
        *error = "out of memory";
        return false;
    }
    m_desc.m_paced = !IsLiveSource(url);
    m_last_media_ms = m_interrupt.m_clock.NowMs();
    if (m_fmt->start_time != AV_NOPTS_VALUE) {
        m_origin_ms = static_cast<double>(m_fmt->start_time) / 1000.0;  // AV_TIME_BASE is microseconds
    }
    return true;
}

bool CMediaInput::CState::TakeVideo(const std::string& url, std::string* error) {
    m_video_index = av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_video_index < 0) {
        *error = "input " + MaskedUrl(url) + " has no video stream";
        return false;
    }
    const AVStream* vs = m_fmt->streams[m_video_index];
    const AVCodecParameters* vp = vs->codecpar;
    CVideoInfo& v = m_desc.m_video;
    const auto codec = VideoCodecOf(vp->codec_id, &v.m_codec);
    if (!codec) {
        *error = std::string("unsupported video codec ") + avcodec_get_name(vp->codec_id) +
                 "; supported are H.264, H.265 and MPEG-4 Part 2";
        return false;
    }
    v.m_width = vp->width;
    v.m_height = vp->height;
    if (m_timeout_ms > 0.0 && (v.m_width <= 0 || v.m_height <= 0)) {
        // A server that answers and never sends a picture leaves the size unknown.
        *error = "cannot read input " + MaskedUrl(url) + ": the source sent no video in " +
                 std::to_string(std::lround(m_timeout_ms / 1000.0)) + " s";
        return false;
    }
    v.m_framerate = RoundRate(vs->avg_frame_rate);
    if (v.m_framerate < 1) v.m_framerate = RoundRate(vs->r_frame_rate);
    if (v.m_framerate < 1 || v.m_framerate > 240) v.m_framerate = 25;
    m_queue.m_video_line.m_step_ms = 1000.0 / v.m_framerate;
    m_queue.m_video_line.m_wrap_ms = WrapMs(vs);
    // The container's whole rate when the stream states none (Matroska, for one): the recorder bounds a
    // stream's buffers by it.
    const std::int64_t bitrate = vp->bit_rate > 0 ? vp->bit_rate : std::max<std::int64_t>(m_fmt->bit_rate, 0);
    v.m_bitrate = static_cast<std::int32_t>(std::min<std::int64_t>(bitrate, INT32_MAX));
    v.m_vol = ConfigToAnnexB(*codec, Bytes(vp->extradata, vp->extradata_size));
    if (IsNetworkSource(url)) m_pictures.emplace(*codec, v.m_vol);
    if (v.m_vol.size() > vx::api::kMaxConfigBytes) {
        m_desc.m_warnings.push_back("the codec configuration is " + std::to_string(v.m_vol.size()) +
                                    " bytes, more than 256: it is not handed over");
        v.m_vol.clear();
    }
    return ConvertToAnnexB(*codec, vs, error);
}

// H.264 and H.265 stored as in MP4 (length-prefixed units, configuration record first) are converted to
// Annex B by FFmpeg's filter; Annex B and MPEG-4 pass as they are.
bool CMediaInput::CState::ConvertToAnnexB(EVideoCodec codec, const AVStream* vs, std::string* error) {
    const AVCodecParameters* vp = vs->codecpar;
    if (codec == EVideoCodec::Mpeg4 || vp->extradata == nullptr || vp->extradata_size <= 0 || vp->extradata[0] != 1) {
        return true;
    }
    const char* name = codec == EVideoCodec::H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb";
    AVBSFContext* bsf = nullptr;
    int rc = av_bsf_alloc(av_bsf_get_by_name(name), &bsf);
    if (rc < 0) {
        *error = std::string("cannot set up ") + name + ": " + AvError(rc);
        return false;
    }
    m_bsf.reset(bsf);
    avcodec_parameters_copy(bsf->par_in, vp);
    bsf->time_base_in = vs->time_base;
    rc = av_bsf_init(bsf);
    if (rc < 0) {
        *error = std::string("cannot set up ") + name + ": " + AvError(rc);
        return false;
    }
    return true;
}

// The best audio stream beside the video, when its codec is one the recorder takes; said when it is not.
void CMediaInput::CState::TakeAudio() {
    const int ai = av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_AUDIO, -1, m_video_index, nullptr, 0);
    if (ai < 0) return;
    const AVCodecParameters* ap = m_fmt->streams[ai]->codecpar;
    CAudioInfo a;
    a.m_samplerate = ap->sample_rate;
    a.m_channels = ap->ch_layout.nb_channels;
    const bool shaped = a.m_samplerate > 0 && a.m_channels > 0;
    if (ap->codec_id == AV_CODEC_ID_PCM_MULAW && shaped) {
        a.m_codec = "PCMU";
        a.m_bits = 8;
        if (a.m_samplerate != 8000 || a.m_channels != 1) {
            m_desc.m_warnings.push_back("G.711 at " + std::to_string(a.m_samplerate) + " Hz with " +
                                        std::to_string(a.m_channels) +
                                        " channels: the files are written for 8000 Hz mono and will "
                                        "play at the wrong speed");
        }
        m_desc.m_audio = a;
        m_desc.m_audio_frames_per_second = kG711PiecesPerSecond;
        m_g711.emplace(static_cast<std::size_t>(a.m_samplerate) * static_cast<std::size_t>(a.m_channels),
                       kG711PiecesPerSecond);
    } else if (ap->codec_id == AV_CODEC_ID_AAC && shaped) {
        a.m_codec = "MPEG4-GENERIC";
        a.m_bits = 16;
        const auto asc = ParseAudioSpecificConfig(Bytes(ap->extradata, ap->extradata_size));
        if (ap->extradata_size > 0 && !asc) {
            m_desc.m_warnings.push_back(
                "the AAC configuration cannot be carried in ADTS headers; "
                "recording video only");
        } else {
            m_aac = asc;  // no configuration: the packets must carry ADTS headers already
            m_desc.m_audio = a;
            m_desc.m_audio_frames_per_second = a.m_samplerate / 1024.0;
        }
    } else {
        m_desc.m_warnings.push_back(std::string("audio codec ") + avcodec_get_name(ap->codec_id) +
                                    " is not supported (G.711 u-law and AAC are); recording video only");
    }
    if (m_desc.m_audio) {
        m_queue.m_audio_line.m_wrap_ms = WrapMs(m_fmt->streams[ai]);
        m_audio_index = ai;
        m_audio_codec = ap->codec_id;
    }
}

void CMediaInput::CState::DiscardOtherStreams() {
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        if (static_cast<int>(i) != m_video_index && static_cast<int>(i) != m_audio_index) {
            m_fmt->streams[i]->discard = AVDISCARD_ALL;
        }
    }
}

std::unique_ptr<CMediaInput> CMediaInput::Open(const std::string& url, const CInputOptions& options,
                                               std::string* error) {
    auto s = std::make_unique<CState>();
    s->m_interrupt.m_interrupted = options.m_interrupted;
    s->m_loop = options.m_loop;
    av_log_set_level(AV_LOG_ERROR);
    if (!s->OpenContainer(url, options, error) || !s->TakeVideo(url, error)) return nullptr;
    s->TakeAudio();
    s->DiscardOtherStreams();
    return std::unique_ptr<CMediaInput>(new CMediaInput(std::move(s)));
}

}  // namespace vx::tool
