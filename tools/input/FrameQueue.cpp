#include "tools/input/FrameQueue.h"

#include <algorithm>

namespace vx::tool {

namespace {

// Frames are handed out only once this much later media is read.
constexpr double kReadAheadMs = 1000.0;
// Whatever the time stamps do, no more than this is held back: past it the oldest frame goes out.
constexpr std::size_t kMaxPendingFrames = 600;
constexpr std::size_t kMaxPendingBytes = 64u << 20;

}  // namespace

void CFrameQueue::Add(CMediaFrame&& f, double nowMs) {
    double jump = 0.0;
    f.m_time_ms = (f.m_video ? m_video_line : m_audio_line).Map(f.m_time_ms, nowMs, &jump);
    if (f.m_video) {
        f.m_jump_ms = jump;
        // Video stays in decode order: a container that gives only presentation times (Matroska with
        // B-frames) would otherwise have its frames reordered; the time holds still instead.
        f.m_time_ms = std::max(f.m_time_ms, m_last_video_ms);
        m_last_video_ms = f.m_time_ms;
    }
    m_pending_bytes += f.m_data.size();
    m_newest_ms = std::max(m_newest_ms, f.m_time_ms);
    auto pos = std::upper_bound(m_pending.begin(), m_pending.end(), f.m_time_ms,
                                [](double t, const CMediaFrame& e) { return t < e.m_time_ms; });
    m_pending.insert(pos, std::move(f));
}

bool CFrameQueue::Ready() const {
    if (m_pending.empty()) return false;
    return m_newest_ms - m_pending.front().m_time_ms >= kReadAheadMs || m_pending.size() >= kMaxPendingFrames ||
           m_pending_bytes >= kMaxPendingBytes;
}

CMediaFrame CFrameQueue::Take() {
    CMediaFrame f = std::move(m_pending.front());
    m_pending.pop_front();
    m_pending_bytes -= f.m_data.size();
    return f;
}

CG711Pieces::CG711Pieces(std::size_t bytesPerSecond, std::int32_t piecesPerSecond)
    : m_bytes_per_second(std::max<std::size_t>(1, bytesPerSecond)),
      m_piece(std::max<std::size_t>(1, bytesPerSecond / static_cast<std::size_t>(std::max(1, piecesPerSecond)))) {}

}  // namespace vx::tool
