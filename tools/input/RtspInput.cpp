#include "tools/input/RtspInput.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "tools/input/FrameQueue.h"
#include "tools/input/PictureWatch.h"
#include "tools/input/RtspSession.h"
#include "tools/input/SourceUrl.h"
#include "vexmora/Plan.h"

namespace vx::tool {

namespace {

// A read waits this long at most, so that a stop and the keep-alive are seen in time.
constexpr std::uint32_t kReadSliceMs = 250;
// A read returns once this much has come (or the slice has passed): a system call and a wake-up per many
// packets (a quarter of a second of a 4 Mbit/s camera; 32 KiB cost about 0.4 CPU s per GB more at 64).
constexpr std::size_t kGatherBytes = 128 * 1024;

std::string Seconds(double ms) { return std::to_string(std::lround(ms / 1000.0)) + " s"; }

}  // namespace

struct CRtspInput::CState {
    CSteadyClock m_clock;
    std::function<bool()> m_interrupted;
    double m_timeout_ms = 10000.0;
    std::unique_ptr<CRtspSession> m_session;
    CInputDescription m_desc;
    EVideoCodec m_codec = EVideoCodec::H264;
    std::optional<CPictureWatch> m_pictures;  // once the first picture is known
    std::optional<CG711Pieces> m_g711;
    CFrameQueue m_queue;
    std::vector<CRtpFrame> m_out;  // a packet's frames, reused
    double m_last_media_ms = 0.0;  // wall time the last media packet came
    bool m_eof = false;
    // Of the first pictures, while opening.
    std::optional<CMediaFrame> m_first_key;
    std::optional<double> m_second_video_ms;  // the time of the video frame after it

    bool Interrupted() const { return m_interrupted && m_interrupted(); }
    // One read: a packet's frames queued, or the end told.
    CRtspSession::ERead ReadOnce(std::string* why);
    // A read for Next: false with *error on a failure, or when no media came for the timeout.
    bool ReadMore(std::string* error);
    void OnPacket(std::size_t track, const CRtpPacket& packet, bool lostBefore);
    void OnVideo(CRtpFrame&& frame, double timeMs);
    void OnAudio(CRtpFrame&& frame, double timeMs);
    void End();
    // The steps of Open.
    bool Describe(const std::string& url, std::string* error);
    bool FirstPicture(const std::string& shown, std::string* error);
};

CRtspSession::ERead CRtspInput::CState::ReadOnce(std::string* why) {
    CRtspSession::CPacketIn in;
    const CRtspSession::ERead r = m_session->Read(kReadSliceMs, &in, why);
    if (r == CRtspSession::ERead::Media) {
        m_last_media_ms = m_clock.NowMs();
        OnPacket(in.m_track, in.m_packet, in.m_lost_before);
    } else if (r == CRtspSession::ERead::Ended) {
        End();
    }
    return r;
}

bool CRtspInput::CState::ReadMore(std::string* error) {
    std::string why;
    const CRtspSession::ERead r = ReadOnce(&why);
    if (r == CRtspSession::ERead::Failed) {
        *error = "cannot read the input: " + why;
        return false;
    }
    if (r == CRtspSession::ERead::Nothing && m_clock.NowMs() - m_last_media_ms > m_timeout_ms) {
        *error = "the input sent nothing for " + Seconds(m_timeout_ms);
        return false;
    }
    return true;
}

void CRtspInput::CState::OnPacket(std::size_t track, const CRtpPacket& packet, bool lostBefore) {
    CRtspTrack& t = m_session->Track(track);
    t.m_depacketizer->Push(packet, lostBefore, m_out);
    for (CRtpFrame& f : m_out) {
        const double ms = m_session->TimeMs(track, f.m_time, m_clock.NowMs());
        if (t.m_video) {
            OnVideo(std::move(f), ms);
        } else {
            OnAudio(std::move(f), ms);
        }
    }
    m_out.clear();
}

void CRtspInput::CState::OnVideo(CRtpFrame&& in, double timeMs) {
    CMediaFrame f;
    f.m_video = true;
    f.m_key = in.m_key;
    f.m_time_ms = timeMs;
    f.m_refused_bytes = in.m_refused_bytes;
    f.m_data = std::move(in.m_data);
    if (f.m_key && m_pictures && !f.m_data.empty()) {
        f.m_video_change = m_pictures->Check(f.m_data, m_desc.m_video);
        if (f.m_video_change) m_desc.m_video = *f.m_video_change;
    }
    if (!m_pictures) {  // opening: the first key frame tells the picture, the frame after it the rate
        if (!m_first_key && f.m_key && !f.m_data.empty()) {
            m_first_key = f;
        } else if (m_first_key && !m_second_video_ms && timeMs > m_first_key->m_time_ms) {
            m_second_video_ms = timeMs;
        }
    }
    m_queue.Add(std::move(f), m_clock.NowMs());
}

void CRtspInput::CState::OnAudio(CRtpFrame&& in, double timeMs) {
    if (!m_desc.m_audio) return;
    const double now = m_clock.NowMs();
    if (m_g711) {
        m_g711->Add(in.m_data.data(), in.m_data.size(), timeMs, false,
                    [&](CMediaFrame&& piece, double) { m_queue.Add(std::move(piece), now); });
        return;
    }
    CMediaFrame f;
    f.m_video = false;
    f.m_key = true;
    f.m_time_ms = timeMs;
    f.m_data = std::move(in.m_data);
    m_queue.Add(std::move(f), now);
}

void CRtspInput::CState::End() {
    if (m_eof) return;
    for (std::size_t i = 0; i < m_session->TrackCount(); ++i) {
        m_session->Track(i).m_depacketizer->Flush(m_out);
        for (CRtpFrame& f : m_out) {
            const double ms = m_session->TimeMs(i, f.m_time, m_clock.NowMs());
            if (m_session->Track(i).m_video) {
                OnVideo(std::move(f), ms);
            } else {
                OnAudio(std::move(f), ms);
            }
        }
        m_out.clear();
    }
    if (m_g711)
        m_g711->Add(nullptr, 0, 0.0, true,
                    [&](CMediaFrame&& piece, double) { m_queue.Add(std::move(piece), m_clock.NowMs()); });
    m_eof = true;
}

bool CRtspInput::CState::Describe(const std::string& url, std::string* error) {
    m_session = CRtspSession::Start(url, m_timeout_ms, m_interrupted, error);
    if (!m_session) return false;
    const CRtspTrack& v = m_session->Track(0);
    m_codec = v.m_codec;
    CVideoInfo& info = m_desc.m_video;
    info.m_codec = m_codec == EVideoCodec::H264 ? "H264" : m_codec == EVideoCodec::H265 ? "H265" : "MP4V";
    info.m_bitrate = v.m_media.m_bitrate;
    m_queue.m_video_line.m_wrap_ms = v.m_clock.WrapMs();
    info.m_vol = ConfigToAnnexB(m_codec, FormatConfig(v.m_media.m_format));  // MPEG-4: the VOL headers as they are
    for (const std::string& w : m_session->Warnings()) m_desc.m_warnings.push_back(w);
    if (m_session->TrackCount() > 1) {
        const CRtspTrack& a = m_session->Track(1);
        CAudioInfo audio;
        audio.m_channels = std::max(1, a.m_media.m_format.m_channels);
        audio.m_samplerate = a.m_media.m_format.m_clock_rate;
        if (a.m_aac) {
            audio.m_codec = "MPEG4-GENERIC";
            audio.m_bits = 16;
            audio.m_samplerate = a.m_aac->m_samplerate;
            audio.m_channels = a.m_aac->m_channel_config == 7 ? 8 : a.m_aac->m_channel_config;
            m_desc.m_audio_frames_per_second = audio.m_samplerate / 1024.0;
        } else {
            audio.m_codec = "PCMU";
            audio.m_bits = 8;
            m_desc.m_audio_frames_per_second = kG711PiecesPerSecond;
            m_g711.emplace(static_cast<std::size_t>(audio.m_samplerate) * static_cast<std::size_t>(audio.m_channels),
                           kG711PiecesPerSecond);
        }
        m_desc.m_audio = audio;
        m_queue.m_audio_line.m_wrap_ms = a.m_clock.WrapMs();
    }
    return m_session->Play(kGatherBytes, error);
}

// Reads until the first key frame gives the picture size and the frame after it the frame rate (or the
// timeout passes with a key frame: the rate then stays the description's, or 25).
bool CRtspInput::CState::FirstPicture(const std::string& shown, std::string* error) {
    const double start = m_clock.NowMs();
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    while (!size || !m_second_video_ms) {
        const bool late = m_clock.NowMs() - start > m_timeout_ms;
        if (late && size) break;
        if (late || m_eof) {
            *error = "cannot read input " + shown + ": the source sent no video in " + Seconds(m_timeout_ms);
            return false;
        }
        if (Interrupted()) {
            *error = "cannot read input " + shown + ": stopped";
            return false;
        }
        std::string why;
        if (ReadOnce(&why) == CRtspSession::ERead::Failed) {
            *error = "cannot read input " + shown + ": " + why;
            return false;
        }
        if (!size && m_first_key) {
            size = PictureSizeOf(m_codec, m_first_key->m_data);
            if (!size) m_first_key.reset();  // a key frame that tells no size: the next one may
        }
    }
    CVideoInfo& v = m_desc.m_video;
    v.m_width = size->first;
    v.m_height = size->second;
    const CSdpMedia& media = m_session->Track(0).m_media;
    double rate = media.m_framerate;
    if (rate <= 0.0 && m_second_video_ms) rate = 1000.0 / (*m_second_video_ms - m_first_key->m_time_ms);
    v.m_framerate = static_cast<std::int32_t>(std::lround(rate));
    if (v.m_framerate < 1 || v.m_framerate > 240) v.m_framerate = 25;
    if (v.m_vol.empty()) v.m_vol = ParameterSetsOf(m_codec, m_first_key->m_data);
    m_queue.m_video_line.m_step_ms = 1000.0 / v.m_framerate;
    m_pictures.emplace(m_codec, v.m_vol);
    if (v.m_vol.size() > vx::api::kMaxConfigBytes) {
        m_desc.m_warnings.push_back("the codec configuration is " + std::to_string(v.m_vol.size()) +
                                    " bytes, more than 256: it is not handed over");
        v.m_vol.clear();
    }
    m_first_key.reset();
    m_last_media_ms = std::max(m_last_media_ms, start);
    return true;
}

CRtspInput::CRtspInput(std::unique_ptr<CState> state) : m_state(std::move(state)) {}
CRtspInput::~CRtspInput() {
    if (m_state->m_session) m_state->m_session->Teardown();
}

const CInputDescription& CRtspInput::Description() const { return m_state->m_desc; }
std::int64_t CRtspInput::PacketsLost() const { return m_state->m_session ? m_state->m_session->Lost() : 0; }

bool CRtspInput::Next(CMediaFrame& frame, std::string* error) {
    CState& s = *m_state;
    return s.m_queue.Next([&] { return s.m_eof; }, [&] { return s.Interrupted(); },
                          [&](std::string* e) { return s.ReadMore(e); }, frame, error);
}

std::unique_ptr<CRtspInput> CRtspInput::Open(const std::string& url, const CInputOptions& options, std::string* error) {
    auto s = std::make_unique<CState>();
    s->m_interrupted = options.m_interrupted;
    if (options.m_timeout_s > 0.0) s->m_timeout_ms = options.m_timeout_s * 1000.0;
    const std::string shown = MaskedUrl(url);
    std::string why;
    if (!s->Describe(url, &why)) {
        *error = "cannot open input " + shown + ": " + why;
        return nullptr;
    }
    if (!s->FirstPicture(shown, error)) return nullptr;
    s->m_desc.m_paced = false;
    return std::unique_ptr<CRtspInput>(new CRtspInput(std::move(s)));
}

std::unique_ptr<IFrameSource> OpenInput(const std::string& url, const CInputOptions& options, std::string* error) {
    if (SchemeOf(url) == "rtsp" && options.m_rtsp_transport == "tcp" && options.m_rtsp_client == "builtin") {
        return CRtspInput::Open(url, options, error);
    }
    return CMediaInput::Open(url, options, error);
}

}  // namespace vx::tool
