// One RTSP session with a camera, media interleaved in its TCP connection: the exchange that sets it up
// (OPTIONS, DESCRIBE, SETUP of a video stream and an audio stream beside it, PLAY), the keep-alive within
// the session's timeout, TEARDOWN at the end; and the packets that come, told to their stream, RTCP BYE
// ending them, sequence gaps counted, RTP times on each stream's millisecond line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/input/CodecConfig.h"
#include "tools/input/RtpDepacketizer.h"
#include "tools/input/RtpPacket.h"
#include "tools/input/RtspClient.h"
#include "tools/input/Sdp.h"

namespace vx::tool {

struct CRtspTrack {
    CSdpMedia m_media;
    bool m_video = false;
    EVideoCodec m_codec = EVideoCodec::H264;  // video
    std::optional<CAacConfig> m_aac;          // AAC audio
    std::unique_ptr<IRtpDepacketizer> m_depacketizer;
    std::string m_url;           // its control address
    std::uint8_t m_channel = 0;  // RTP on it, RTCP on the next
    CRtpSequence m_sequence;
    CRtpClock m_clock;                         // its base is set by the first frame's time
    std::optional<std::uint32_t> m_play_time;  // PLAY's RTP-Info: the RTP time where the play began
    bool m_based = false;                      // m_clock's base is set
    bool m_bye = false;                        // the sender ended the stream
};

class CRtspSession {
public:
    enum class ERead { Media, Nothing, Ended, Failed };
    struct CPacketIn {
        std::size_t m_track = 0;
        CRtpPacket m_packet;  // valid until the next Read
        bool m_lost_before = false;
    };

    // Sets the session up to PLAY: track 0 is the video, track 1 (if any) the audio. Null with *error set
    // (no login or URL in it) when it cannot be.
    static std::unique_ptr<CRtspSession> Start(const std::string& url, double timeoutMs,
                                               std::function<bool()> interrupted, std::string* error);
    CRtspSession(const CRtspSession&) = delete;
    CRtspSession& operator=(const CRtspSession&) = delete;
    ~CRtspSession();

    // Starts the media; from then a read waits for gatherBytes or its wait.
    bool Play(std::size_t gatherBytes, std::string* error);
    // The next media packet, waiting up to waitMs: Nothing when none came (or what came was no media).
    ERead Read(std::uint32_t waitMs, CPacketIn* in, std::string* error);
    void Teardown();

    std::size_t TrackCount() const { return m_tracks.size(); }
    CRtspTrack& Track(std::size_t i) { return m_tracks[i]; }
    // A track's RTP time in ms on the session's line (all tracks on one, by PLAY's RTP-Info when it gives
    // every track's time, else by when each began); the line wraps with the RTP time's 32 bits.
    double TimeMs(std::size_t track, std::uint32_t rtpTime, double nowMs);
    std::int64_t Lost() const { return m_lost.load(); }
    const std::vector<std::string>& Warnings() const { return m_warnings; }

private:
    CRtspSession(std::unique_ptr<CRtspClient> client, double timeoutMs);
    bool Describe(const CRtspUrl& url, std::string* error);
    bool ChooseVideo(const CSdp& sdp, std::string* error);
    void ChooseAudio(const CSdp& sdp);
    bool ChooseTracks(const CSdp& sdp, const std::string& base, std::string* error);
    bool Setup(CRtspTrack& track, std::uint8_t channel, std::string* error);
    void TakePlayTimes(const std::string& rtpInfo);
    void KeepAlive();
    ERead OnPacket(const CStreamPiece& piece, CPacketIn* in);

    std::unique_ptr<CRtspClient> m_client;
    const double m_timeout_ms;
    CSteadyClock m_clock;
    std::vector<CRtspTrack> m_tracks;
    std::vector<std::string> m_warnings;
    std::string m_session_url;     // the aggregate control: PLAY, keep-alive, TEARDOWN
    bool m_get_parameter = false;  // the server takes GET_PARAMETER (else the keep-alive is OPTIONS)
    double m_keepalive_ms = 30000.0;
    double m_last_keepalive_ms = 0.0;
    bool m_playing = false;
    double m_first_ms = -1.0;  // wall time the first track was placed
    std::atomic<std::int64_t> m_lost{0};
};

}  // namespace vx::tool
