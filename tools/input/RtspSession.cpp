/*
 * Opens a camera session from an address and hands out its packets stream by stream. Start
 * connects and runs Describe, which fills the track list through ChooseTracks and Setup; Play
 * relies on the session address and id they leave behind. After that the caller keeps calling
 * Read, which sends the keep-alive when due, takes one piece from the client and lets OnPacket
 * match its channel to a track. TimeMs then places RTP times on a common line, using what
 * TakePlayTimes kept from the answer to PLAY. The video sits at index 0 of the track list
 * throughout.
 */
#include "tools/input/RtspSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vexmora/Plan.h"

namespace vx::tool {

namespace {

// The shortest keep-alive interval, whatever timeout a server states.
constexpr double kShortestKeepAliveMs = 5000.0;

std::string Seconds(double ms) { return std::to_string(std::lround(ms / 1000.0)) + " s"; }

// Why a request failed, in the words of the open's other failures.
std::string AskFailed(const std::string& why, double timeoutMs) {
    // "no answer" is nine characters, so this tests only how the reason begins; with a timeout of
    // 10000 ms it becomes "no answer in 10 s", and other reasons pass unchanged.
    return why.compare(0, 9, "no answer") == 0 ? "no answer in " + Seconds(timeoutMs) : why;
}

// The login flag only changes the words for a 401: without a login the user learns that one is
// needed, with one that it was not accepted.
std::string Refused(const std::string& method, const CRtspMessage& answer, bool login) {
    if (answer.m_status == 401) return login ? "the camera refused the login" : "the camera asks for a login";
    return "the camera answered " + method + " with " + std::to_string(answer.m_status);
}

// The result counts only when *ok is true, which needs the string to be a decimal number to its
// end: "4294967295" passes, "4294967296" and "12x" do not. strtoull negates a signed number
// instead of failing, so a leading '-' is refused separately.
std::uint32_t ToU32(const std::string& s, bool* ok) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    *ok = !s.empty() && *end == '\0' && s[0] != '-' && v <= 0xFFFFFFFFull;
    return static_cast<std::uint32_t>(v);
}

bool SameControl(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::string& longer = a.size() > b.size() ? a : b;
    const std::string& shorter = a.size() > b.size() ? b : a;
    return !shorter.empty() && longer.size() > shorter.size() &&
           longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0 &&
           longer[longer.size() - shorter.size() - 1] == '/';
}

}  // namespace

CRtspSession::CRtspSession(std::unique_ptr<CRtspClient> client, double timeoutMs)
    : m_client(std::move(client)), m_timeout_ms(timeoutMs) {}

CRtspSession::~CRtspSession() = default;

// A session is returned only after Describe has set up its tracks; on failure the session and its
// client are destroyed together and *error holds the reason.
std::unique_ptr<CRtspSession> CRtspSession::Start(const std::string& url, double timeoutMs,
                                                  std::function<bool()> interrupted, std::string* error) {
    const std::optional<CRtspUrl> u = ParseRtspUrl(url);
    if (!u) {
        *error = "not an rtsp:// address with a host";
        return nullptr;
    }
    auto client = std::make_unique<CRtspClient>(u->m_login, timeoutMs, std::move(interrupted));
    if (!client->Connect(u->m_host, u->m_port, error)) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<CRtspSession> s(new CRtspSession(std::move(client), timeoutMs));
    if (!s->Describe(*u, error)) return nullptr;
    return s;
}

// Sets m_session_url and the base that relative stream addresses are joined to before it chooses
// tracks, since SETUP needs those addresses.
bool CRtspSession::Describe(const CRtspUrl& url, std::string* error) {
    CRtspMessage answer;
    std::string why;
    if (!m_client->Ask("OPTIONS", url.m_url, {}, &answer, &why)) {
        *error = AskFailed(why, m_timeout_ms);
        return false;
    }
    // A camera that does not answer OPTIONS well may still describe its streams.
    m_get_parameter = answer.m_status == 200 && answer.Header("Public").find("GET_PARAMETER") != std::string::npos;
    if (!m_client->Ask("DESCRIBE", url.m_url, "Accept: application/sdp\r\n", &answer, &why)) {
        *error = AskFailed(why, m_timeout_ms);
        return false;
    }
    if (answer.m_status != 200) {
        *error = Refused("DESCRIBE", answer, url.m_login.Given());
        return false;
    }
    const std::optional<CSdp> sdp = ParseSdp(answer.m_body);
    if (!sdp) {
        *error = "the camera's description of its streams is no session description";
        return false;
    }
    std::string base = answer.Header("Content-Base");
    if (base.empty()) base = answer.Header("Content-Location");
    if (base.empty()) base = url.m_url;
    m_session_url = ControlUrl(base, sdp->m_control);
    // The aggregate control of a description without one is the address asked for.
    if (sdp->m_control.empty()) m_session_url = base;
    return ChooseTracks(*sdp, base, error);
}

// Takes the first video stream that has a depacketizer and ignores later ones. The first refused
// encoding is remembered, so the error can tell an unsupported codec from no video at all.
bool CRtspSession::ChooseVideo(const CSdp& sdp, std::string* error) {
    std::string seen;
    for (const CSdpMedia& m : sdp.m_media) {
        if (m.m_kind != "video") continue;
        auto depacketizer = MakeVideoDepacketizer(m.m_format, vexmora::kMaxVideoFrameBytes);
        if (!depacketizer) {
            // "?" keeps the string non-empty for a stream without an encoding name, so it still
            // counts as seen.
            if (seen.empty()) seen = m.m_format.m_encoding.empty() ? "?" : m.m_format.m_encoding;
            continue;
        }
        CRtspTrack t;
        t.m_media = m;
        t.m_video = true;
        // Whatever is neither H264 nor H265 is taken as MPEG-4, so a further codec accepted by
        // MakeVideoDepacketizer needs its own case here. The names compare in upper case because
        // RtpMap stores them so.
        t.m_codec = m.m_format.m_encoding == "H264"   ? EVideoCodec::H264
                    : m.m_format.m_encoding == "H265" ? EVideoCodec::H265
                                                      : EVideoCodec::Mpeg4;
        t.m_depacketizer = std::move(depacketizer);
        m_tracks.push_back(std::move(t));
        return true;
    }
    *error = seen.empty() ? "the camera sends no video stream"
                          : "unsupported video codec " + seen + "; supported are H.264, H.265 and MPEG-4 Part 2";
    return false;
}

// Audio is optional, so trouble here becomes a warning and not an error. It must run after
// ChooseVideo, or the video would lose index 0.
void CRtspSession::ChooseAudio(const CSdp& sdp) {
    for (const CSdpMedia& m : sdp.m_media) {
        if (m.m_kind != "audio") continue;
        CRtspTrack t;
        t.m_media = m;
        t.m_depacketizer = MakeAudioDepacketizer(m.m_format, &t.m_aac);
        if (!t.m_depacketizer) {
            m_warnings.push_back("audio codec " + m.m_format.m_encoding +
                                 " is not supported (G.711 and AAC are); recording video only");
            continue;
        }
        const std::int32_t rate = m.m_format.m_clock_rate;
        // A track without m_aac is treated as G.711 here. An unusual rate or channel count is only
        // warned about; the track is still added.
        if (!t.m_aac && (rate != 8000 || m.m_format.m_channels != 1)) {
            m_warnings.push_back("G.711 at " + std::to_string(rate) + " Hz with " +
                                 std::to_string(m.m_format.m_channels) +
                                 " channels: the files are written for 8000 Hz mono and will play at the wrong speed");
        }
        m_tracks.push_back(std::move(t));
        return;
    }
}

bool CRtspSession::ChooseTracks(const CSdp& sdp, const std::string& base, std::string* error) {
    if (!ChooseVideo(sdp, error)) return false;
    ChooseAudio(sdp);
    for (CRtspTrack& t : m_tracks) {
        t.m_url = ControlUrl(base, t.m_media.m_control);
        const std::int32_t rate = t.m_media.m_format.m_clock_rate;
        // A missing or zero clock rate falls back to 90000 for video and 8000 for audio, which
        // also keeps the divisor from being zero. At 8000 Hz a tick is 0.125 ms.
        t.m_clock.m_ms_per_tick = 1000.0 / (rate > 0 ? rate : t.m_video ? 90000 : 8000);
    }
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        // Each track asks for a pair of channels: 0 and 1 for the video, 2 and 3 for the audio.
        if (Setup(m_tracks[i], static_cast<std::uint8_t>(2 * i), error)) continue;
        if (i == 0) return false;
        m_warnings.push_back("the audio stream could not be set up (" + *error + "); recording video only");
        error->clear();
        // Dropping the audio track leaves a size of 1, so the loop ends at its next test. The
        // error is cleared first because the set-up as a whole still succeeds.
        m_tracks.resize(1);
    }
    return true;
}

// Asks for one stream over the RTSP connection, then takes the channel, session id and timeout
// from the answer. The id goes to the client, and PLAY comes after it.
bool CRtspSession::Setup(CRtspTrack& track, std::uint8_t channel, std::string* error) {
    const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" +
                                  std::to_string(channel + 1) + "\r\n";
    CRtspMessage answer;
    std::string why;
    if (!m_client->Ask("SETUP", track.m_url, transport, &answer, &why)) {
        *error = AskFailed(why, m_timeout_ms);
        return false;
    }
    if (answer.m_status != 200) {
        *error = Refused("SETUP", answer, true);
        return false;
    }
    track.m_channel = channel;
    for (const auto& p : HeaderParams(answer.Header("Transport"), ';')) {
        bool ok = false;
        const std::uint32_t c = p.first == "interleaved" ? ToU32(p.second.substr(0, p.second.find('-')), &ok) : 0;
        // The server may choose other channels than those asked for: "interleaved=4-5" gives 4.
        // The requested channel stays when the answer has no usable number, and 255 is refused
        // because RTCP needs the next number in the same byte.
        if (ok && c < 255) track.m_channel = static_cast<std::uint8_t>(c);
    }
    const std::string session = answer.Header("Session");
    if (session.empty()) {
        *error = "the camera's answer to SETUP names no session";
        return false;
    }
    const auto params = HeaderParams(session, ';');
    std::string id = session.substr(0, session.find(';'));
    id.erase(id.find_last_not_of(" \t") + 1);
    m_client->SetSession(id);
    for (const auto& p : params) {
        bool ok = false;
        const std::uint32_t seconds = p.first == "timeout" ? ToU32(p.second, &ok) : 0;
        // Half the timeout leaves room for a request before the session expires: "timeout=60"
        // gives 30000 ms, while "timeout=6" gives 3000 ms, raised to 5000. Without a timeout the
        // interval stays as it was.
        if (ok && seconds > 0) m_keepalive_ms = std::max(kShortestKeepAliveMs, seconds * 1000.0 / 2.0);
    }
    return true;
}

bool CRtspSession::Play(std::size_t gatherBytes, std::string* error) {
    CRtspMessage answer;
    std::string why;
    if (!m_client->Ask("PLAY", m_session_url, "Range: npt=0.000-\r\n", &answer, &why)) {
        *error = AskFailed(why, m_timeout_ms);
        return false;
    }
    if (answer.m_status != 200) {
        *error = Refused("PLAY", answer, true);
        return false;
    }
    // Set only after a 200, so that Teardown sends nothing for a session that never played.
    m_playing = true;
    // The play times must be in place before the first TimeMs call, which fixes a track's base
    // once.
    TakePlayTimes(answer.Header("RTP-Info"));
    m_last_keepalive_ms = m_clock.NowMs();
    m_client->Gather(gatherBytes);
    return true;
}

// "url=rtsp://h/cam/stream=0;seq=1;rtptime=3000,url=...": each track's RTP time where the play began.
void CRtspSession::TakePlayTimes(const std::string& rtpInfo) {
    std::size_t at = 0;
    while (at < rtpInfo.size()) {
        // Splitting at ",url=" and not at each comma keeps an address that itself contains a comma
        // in one piece.
        std::size_t end = rtpInfo.find(",url=", at);
        if (end == std::string::npos) end = rtpInfo.size();
        std::string url;
        std::optional<std::uint32_t> time;
        for (const auto& p : HeaderParams(rtpInfo.substr(at, end - at), ';')) {
            bool ok = false;
            if (p.first == "url") url = p.second;
            const std::uint32_t t = p.first == "rtptime" ? ToU32(p.second, &ok) : 0;
            if (ok) time = t;
        }
        for (CRtspTrack& t : m_tracks) {
            // An entry without a readable rtptime changes no track; a track left without a time
            // makes TimeMs ignore the times of the others too.
            if (time && SameControl(url, t.m_url)) t.m_play_time = time;
        }
        at = end + 1;
    }
}

// Runs only from Read, so a caller that stops reading also stops the keep-alive.
void CRtspSession::KeepAlive() {
    const double now = m_clock.NowMs();
    if (now - m_last_keepalive_ms < m_keepalive_ms) return;
    // The time is noted before sending, so a failed request also waits a full interval for its
    // successor.
    m_last_keepalive_ms = now;
    (void)m_client->Tell(m_get_parameter ? "GET_PARAMETER" : "OPTIONS", m_session_url);
}

// A closed connection ends the session without an error text; a failure is given a general one
// when the client left none.
CRtspSession::ERead CRtspSession::Read(std::uint32_t waitMs, CPacketIn* in, std::string* error) {
    KeepAlive();
    CStreamPiece piece;
    switch (m_client->Read(waitMs, &piece, error)) {
        case CRtspClient::ERead::Packet: return OnPacket(piece, in);
        case CRtspClient::ERead::Nothing: return ERead::Nothing;
        case CRtspClient::ERead::Closed: return ERead::Ended;
        case CRtspClient::ERead::Failed: break;
    }
    if (error->empty()) *error = "the connection failed";
    return ERead::Failed;
}

// Each track owns two neighbouring channels, RTP on the first and RTCP on the second. Packets on
// channels of no track are passed over.
CRtspSession::ERead CRtspSession::OnPacket(const CStreamPiece& piece, CPacketIn* in) {
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        CRtspTrack& t = m_tracks[i];
        if (piece.m_channel == t.m_channel + 1) {
            if (!RtcpSaysBye(piece.m_data, piece.m_size)) return ERead::Nothing;
            t.m_bye = true;
            // One stream's BYE does not end the session: if only the audio stops, the video goes
            // on until it says BYE as well.
            const bool all = std::all_of(m_tracks.begin(), m_tracks.end(), [](const CRtspTrack& x) { return x.m_bye; });
            return all ? ERead::Ended : ERead::Nothing;
        }
        if (piece.m_channel != t.m_channel) continue;
        // Packets of another payload type are dropped before Note sees them, so they do not enter
        // this track's sequence count.
        if (!ParseRtp(piece.m_data, piece.m_size, &in->m_packet) ||
            in->m_packet.m_payload_type != t.m_media.m_payload_type) {
            return ERead::Nothing;
        }
        const CRtpSequence::EOrder order = t.m_sequence.Note(in->m_packet.m_sequence);
        if (order == CRtpSequence::EOrder::Late) return ERead::Nothing;
        std::int64_t lost = 0;
        for (const CRtspTrack& x : m_tracks) lost += x.m_sequence.Lost();
        // The sum over all tracks goes into an atomic, so Lost() can be called from another thread
        // without reading the tracks.
        m_lost.store(lost);
        in->m_track = i;
        in->m_lost_before = order == CRtpSequence::EOrder::AfterGap;
        return ERead::Media;
    }
    return ERead::Nothing;
}

// A track's first call fixes its base. RTP-Info times are used only if all tracks have one,
// because mixing them with arrival times would put the tracks on different lines. Otherwise
// arrival decides: a first track placed at nowMs 5000 starts at 0, and a second at 5040 starts at
// 40.
double CRtspSession::TimeMs(std::size_t track, std::uint32_t rtpTime, double nowMs) {
    CRtspTrack& t = m_tracks[track];
    if (!t.m_based) {
        t.m_based = true;
        const bool told = std::all_of(m_tracks.begin(), m_tracks.end(),
                                      [](const CRtspTrack& x) { return x.m_play_time.has_value(); });
        if (m_first_ms < 0.0) m_first_ms = nowMs;
        t.m_clock.m_base = told ? *t.m_play_time : rtpTime;
        t.m_clock.m_base_ms = told ? 0.0 : nowMs - m_first_ms;
    }
    return t.m_clock.Ms(rtpTime);
}

// The flag is cleared before sending, so a second call does nothing. The destructor here does not
// call this, so the owner must.
void CRtspSession::Teardown() {
    if (!m_playing) return;
    m_playing = false;
    (void)m_client->Tell("TEARDOWN", m_session_url);
}

}  // namespace vx::tool
