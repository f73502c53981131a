#include "tools/feed/Feed.h"

#include <algorithm>
#include <utility>

#include "tools/feed/Continuity.h"

namespace vx::tool {

namespace {

constexpr double kFirstRetryMs = 500.0;
constexpr double kLongestRetryMs = 8000.0;
// An input that never sends a key frame still begins its recordings this long after the warm-up.
constexpr double kKeyFrameWaitMs = 10000.0;
// How often a feed whose new media waits for the recorder looks again.
constexpr double kMediaWaitMs = 5.0;

bool SameMedia(const CInputDescription& a, const CInputDescription& b) {
    return a.m_video.m_codec == b.m_video.m_codec && a.m_video.m_width == b.m_video.m_width &&
           a.m_video.m_height == b.m_video.m_height && a.m_audio.has_value() == b.m_audio.has_value();
}

}  // namespace

CFeed::CFeed(CFeedConfig config, std::unique_ptr<IFrameSource> source, SourceOpener open,
             std::vector<std::int32_t> streams, IRecorderApi& recorder, IClock& clock)
    : m_config(config),
      m_source(std::move(source)),
      m_open(std::move(open)),
      m_streams(std::move(streams)),
      m_rec(recorder),
      m_clock(clock) {
    m_epoch_wall_ms = m_clock.NowMs();
    m_status.m_last_frame_ms = m_epoch_wall_ms;
    if (m_source) {
        // Opened and handed to the recorder by its owner already.
        m_media = m_source->Description();
        m_published = 1;
        m_applied = 1;
        m_push_audio = m_config.m_has_audio;
        m_status.m_opened = true;
        m_status.m_media = 1;
        m_status_media = *m_media;
    } else {
        m_status.m_connected = !m_config.m_live;
    }
}

CInputDescription CFeed::Media() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status_media;
}

void CFeed::MediaApplied(std::int32_t media, bool pushAudio) {
    m_push_audio = pushAudio;
    m_applied = media;
}

void CFeed::NewMedia(const CInputDescription& media) {
    m_media = media;
    ++m_published;
    std::lock_guard<std::mutex> guard(m_lock);
    m_status.m_media = m_published;
    m_status_media = media;
}

CFeedStatus CFeed::Status() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status;
}

std::vector<CFeedNote> CFeed::TakeNotes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_notes, {});
}

void CFeed::Note(CFeedNote note) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notes.push_back(std::move(note));
}

void CFeed::End(bool ended, const std::string& error) {
    m_source.reset();
    std::lock_guard<std::mutex> guard(m_lock);
    m_status.m_finished = true;
    m_status.m_ended = ended;
    m_status.m_error = error;
}

void CFeed::Lost(double now, const std::string& why) {
    m_lost_before += m_source ? m_source->PacketsLost() : 0;
    m_source.reset();
    m_have_frame = false;
    Note(CFeedNote{CFeedNote::EKind::Lost, now, 0.0, why});
    if (m_config.m_reconnect == 0) {
        End(false, why);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_status.m_connected = false;
    }
    m_reopening = true;
    m_attempts = 0;
    m_retry_at_ms = now;  // the first attempt at once: a camera that restarted is often back already
}

// A failed attempt to open: told, and the next one after a growing wait, as --reconnect allows.
std::optional<double> CFeed::RetryLater(double now, const std::string& why) {
    ++m_attempts;
    Note(CFeedNote{CFeedNote::EKind::ReconnectFailed, now, static_cast<double>(m_attempts), why});
    if (m_config.m_reconnect == 0 || (m_config.m_reconnect > 0 && m_attempts >= m_config.m_reconnect)) {
        const char* what = m_media ? " to reconnect: " : " to open it: ";
        End(false, m_config.m_reconnect == 0
                       ? why
                       : "given up after " + std::to_string(m_attempts) + " attempts" + what + why);
        return std::nullopt;
    }
    double wait = kFirstRetryMs;
    for (std::int32_t i = 1; i < m_attempts && wait < kLongestRetryMs; ++i) wait *= 2.0;
    m_retry_at_ms = now + std::min(wait, kLongestRetryMs);
    if (!m_media && m_config.m_open_by_ms > 0.0 && m_retry_at_ms >= m_config.m_open_by_ms) {
        End(false, "not open when its recording's time was up, after " + std::to_string(m_attempts) +
                       (m_attempts == 1 ? " attempt: " : " attempts: ") + why);
        return std::nullopt;
    }
    return m_retry_at_ms;
}

// The first open of a feed that opens its own copy of an input. A live source that does not answer yet
// is tried again like a lost one; frames wait until the recorder has its media.
std::optional<double> CFeed::Open(double now) {
    if (now < m_retry_at_ms) return m_retry_at_ms;
    std::string error;
    m_source = m_open ? m_open([this] { return m_finish.load(); }, &error) : nullptr;
    if (m_finish) return std::nullopt;
    if (error.empty()) error = "the input could not be opened";
    if (!m_source && m_config.m_live) return RetryLater(m_clock.NowMs(), error);
    if (!m_source) {
        End(false, error);
        return std::nullopt;
    }
    const double after = m_clock.NowMs();
    m_attempts = 0;
    m_have_base = false;
    NewMedia(m_source->Description());
    std::lock_guard<std::mutex> guard(m_lock);
    m_status.m_opened = true;
    m_status.m_connected = true;
    m_status.m_last_frame_ms = after;  // silent only from now on
    m_epoch_wall_ms = after;
    return after;
}

std::optional<double> CFeed::Reopen(double now) {
    if (now < m_retry_at_ms) return m_retry_at_ms;
    std::string error;
    std::unique_ptr<IFrameSource> source = m_open ? m_open([this] { return m_finish.load(); }, &error) : nullptr;
    if (m_finish) return std::nullopt;
    const double after = m_clock.NowMs();
    if (!source) return RetryLater(after, error);
    if (!SameMedia(*m_media, source->Description())) {
        const CVideoInfo& v = source->Description().m_video;
        if (!m_config.m_follow_media) {
            End(false, "the source came back with other media (" + v.m_codec + " " + std::to_string(v.m_width) + "x" +
                           std::to_string(v.m_height) + ")");
            return std::nullopt;
        }
        // A camera that came back with another picture is followed: its recordings begin anew on it.
        NewMedia(source->Description());
    }
    m_source = std::move(source);
    m_new_epoch = true;
    m_reopening = false;
    m_attempts = 0;
    m_have_base = false;  // its times start afresh: placed after the last ones again
    Note(CFeedNote{CFeedNote::EKind::Reconnected, after, 0.0, {}});
    std::lock_guard<std::mutex> guard(m_lock);
    m_status.m_connected = true;
    // Silent only from now on: the time it was away was a loss, which must not look like a stall while
    // its first frame is still on the way.
    m_status.m_last_frame_ms = after;
    return after;
}

std::optional<double> CFeed::Connect(double now) { return m_reopening ? Reopen(now) : Open(now); }

std::optional<double> CFeed::ReadFailed(const std::string& error) {
    if (m_finish) return Step();
    const double now = m_clock.NowMs();
    if (m_config.m_live) {
        Lost(now, error.empty() ? "the source ended the stream" : error);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_status.m_finished) return std::nullopt;
        return now;
    }
    End(error.empty(), error);
    return std::nullopt;
}

void CFeed::Place(double now) {
    if (m_frame.m_video_change) {
        // Another picture on the same session: what follows is new media, in a new epoch.
        CInputDescription media = *m_media;
        media.m_video = *std::exchange(m_frame.m_video_change, std::nullopt);
        NewMedia(media);
        m_new_epoch = true;
    }
    if (!m_have_base) {
        // A reopened source goes on where the last frames left off, later by the time it was away.
        m_offset_ms = m_ever_pushed ? m_last_out_ms + (now - m_last_push_ms) - m_frame.m_time_ms : 0.0;
        m_base_wall_ms = now;
        m_base_out_ms = m_frame.m_time_ms + m_offset_ms;
        m_have_base = true;
    }
    // Each kind's times never go back, also across a reopen; video and audio are not held to each other.
    const double floor = m_frame.m_video ? m_last_video_out_ms : m_last_audio_out_ms;
    m_frame.m_time_ms = std::max(m_frame.m_time_ms + m_offset_ms, floor);
    m_have_frame = true;
}

std::optional<double> CFeed::Step() {
    if (m_finish) {
        End(false, {});
        return std::nullopt;
    }
    double now = m_clock.NowMs();
    if (!m_source) return Connect(now);
    if (!m_have_frame) {
        std::string error;
        if (!m_source->Next(m_frame, &error)) return ReadFailed(error);
        if (m_frame.m_video_change && !m_config.m_follow_media) {
            const CVideoInfo& v = *m_frame.m_video_change;
            End(false, "the picture changed to " + std::to_string(v.m_width) + "x" + std::to_string(v.m_height));
            return std::nullopt;
        }
        now = m_clock.NowMs();
        Place(now);
    }
    if (m_applied < m_published) return now + kMediaWaitMs;
    if (m_config.m_paced) {
        const double due = m_base_wall_ms + (m_frame.m_time_ms - m_base_out_ms);
        if (due > now) return due;
    }
    Push(now);
    return now;
}

// The frame to every stream of the feed; the pushes the recorder refused, by its result.
std::map<vexmora::Result, std::int64_t> CFeed::PushToStreams(const CMediaFrame& f) {
    std::map<vexmora::Result, std::int64_t> refused;
    for (const std::int32_t id : m_streams) {
        // A frame the input did not copy, being larger than the recorder takes, counts as refused.
        const vexmora::Result rc = f.m_refused_bytes > 0 ? vexmora::Result::FrameTooLarge
                                   : f.m_video           ? m_rec.AddVideoFrame(id, f.m_data, f.m_key, f.m_time_ms)
                                                         : m_rec.AddAudioFrame(id, f.m_data, f.m_key, f.m_time_ms);
        if (rc != vexmora::Result::Ok) ++refused[rc];
    }
    return refused;
}

void CFeed::LogFrame(const CMediaFrame& f) {
    if (f.m_video) {
        m_video_log.Append(FrameHash(f.m_data.data(), f.m_data.size()));
        return;
    }
    // AAC is logged as a file keeps it, without an ADTS header.
    const bool aac = m_media && m_media->m_audio && m_media->m_audio->m_codec == "MPEG4-GENERIC";
    m_audio_log.Append(aac ? AacFrameHash(f.m_data.data(), f.m_data.size())
                           : FrameHash(f.m_data.data(), f.m_data.size()));
}

void CFeed::Push(double now) {
    const CMediaFrame& f = m_frame;
    m_have_frame = false;
    if (f.m_jump_ms != 0.0) Note(CFeedNote{CFeedNote::EKind::Jump, now, f.m_jump_ms, {}});
    const std::int64_t lost = m_lost_before + (m_source ? m_source->PacketsLost() : 0);
    if (!f.m_video && !m_push_audio) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_status.m_packets_lost = lost;
        return;
    }
    const std::map<vexmora::Result, std::int64_t> refused = PushToStreams(f);
    LogFrame(f);
    const bool gap = m_config.m_live && m_ever_pushed && now - m_last_push_ms >= m_config.m_gap_ms;
    const bool reopened = std::exchange(m_new_epoch, false);  // taken whether or not there was a gap too
    const bool newEpoch = gap || reopened;
    m_ever_pushed = true;
    m_last_push_ms = now;
    m_last_out_ms = std::max(m_last_out_ms, f.m_time_ms);
    (f.m_video ? m_last_video_out_ms : m_last_audio_out_ms) = f.m_time_ms;

    std::lock_guard<std::mutex> guard(m_lock);
    if (newEpoch) {
        ++m_status.m_epoch;
        m_status.m_buffered = false;
        m_have_key = false;
        m_epoch_wall_ms = now;
    }
    if (f.m_video && f.m_key && !m_have_key) {
        m_have_key = true;
        m_first_key_ms = f.m_time_ms;
    }
    // A recording begins at a key frame more than the warm-up before the newest frame: once one is
    // buffered (or, for an input that sends no key frames, after a while anyway).
    if ((m_have_key && f.m_video && f.m_time_ms - m_first_key_ms > m_config.m_warmup_ms) ||
        now - m_epoch_wall_ms >= m_config.m_warmup_ms + kKeyFrameWaitMs) {
        m_status.m_buffered = true;
    }
    m_status.m_last_frame_ms = now;
    m_status.m_packets_lost = lost;
    ++(f.m_video ? m_status.m_video_pushed : m_status.m_audio_pushed);
    (f.m_video ? m_status.m_video_bytes : m_status.m_audio_bytes) += static_cast<std::int64_t>(f.m_data.size());
    for (const auto& [code, n] : refused) m_status.m_refused[code] += n;
}

}  // namespace vx::tool
