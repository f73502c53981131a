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
    if (m_source) m_media = m_source->Description();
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

std::optional<double> CFeed::Reopen(double now) {
    if (now < m_retry_at_ms) return m_retry_at_ms;
    std::string error;
    std::unique_ptr<IFrameSource> source = m_open ? m_open([this] { return m_finish.load(); }, &error) : nullptr;
    if (m_finish) return std::nullopt;
    const double after = m_clock.NowMs();
    if (!source) {
        ++m_attempts;
        Note(CFeedNote{CFeedNote::EKind::ReconnectFailed, after, static_cast<double>(m_attempts), error});
        if (m_config.m_reconnect > 0 && m_attempts >= m_config.m_reconnect) {
            End(false, "given up after " + std::to_string(m_attempts) + " attempts to reconnect: " + error);
            return std::nullopt;
        }
        double wait = kFirstRetryMs;
        for (std::int32_t i = 1; i < m_attempts && wait < kLongestRetryMs; ++i) wait *= 2.0;
        m_retry_at_ms = after + std::min(wait, kLongestRetryMs);
        return m_retry_at_ms;
    }
    if (!SameMedia(*m_media, source->Description())) {
        End(false, "the source came back with other media (" + source->Description().m_video.m_codec + " " +
                       std::to_string(source->Description().m_video.m_width) + "x" +
                       std::to_string(source->Description().m_video.m_height) + ")");
        return std::nullopt;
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

std::optional<double> CFeed::Connect(double now) {
    if (m_reopening) return Reopen(now);
    // The first open, for a feed that opens its own copy of an input.
    std::string error;
    m_source = m_open ? m_open([this] { return m_finish.load(); }, &error) : nullptr;
    if (!m_source) {
        End(false, error.empty() ? "the input could not be opened" : error);
        return std::nullopt;
    }
    m_media = m_source->Description();
    return m_clock.NowMs();
}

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
        now = m_clock.NowMs();
        Place(now);
    }
    if (m_config.m_paced) {
        const double due = m_base_wall_ms + (m_frame.m_time_ms - m_base_out_ms);
        if (due > now) return due;
    }
    Push(now);
    return now;
}

void CFeed::Push(double now) {
    const CMediaFrame& f = m_frame;
    m_have_frame = false;
    if (f.m_jump_ms != 0.0) Note(CFeedNote{CFeedNote::EKind::Jump, now, f.m_jump_ms, {}});
    if (!f.m_video && !m_config.m_has_audio) return;
    std::map<vexmora::Result, std::int64_t> refused;
    for (const std::int32_t id : m_streams) {
        const vexmora::Result rc = f.m_video ? m_rec.AddVideoFrame(id, f.m_data, f.m_key, f.m_time_ms)
                                             : m_rec.AddAudioFrame(id, f.m_data, f.m_key, f.m_time_ms);
        if (rc != vexmora::Result::Ok) ++refused[rc];
    }
    (f.m_video ? m_video_log : m_audio_log).Append(FrameHash(f.m_data.data(), f.m_data.size()));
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
    ++(f.m_video ? m_status.m_video_pushed : m_status.m_audio_pushed);
    (f.m_video ? m_status.m_video_bytes : m_status.m_audio_bytes) += static_cast<std::int64_t>(f.m_data.size());
    for (const auto& [code, n] : refused) m_status.m_refused[code] += n;
}

}  // namespace vx::tool
