// The frames an input has read and not yet handed out: placed on one time line per kind (wraps unwrapped,
// jumps smoothed over), video kept in decode order, all in time order; a frame goes out once enough later
// media is read that streams stored or sent in large interleaved pieces still come out in time order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/input/FrameSource.h"
#include "tools/input/TimeLine.h"

namespace vx::tool {

// G.711 goes to the recorder in 40 ms pieces.
constexpr std::int32_t kG711PiecesPerSecond = 25;

class CFrameQueue {
public:
    CTimeLine m_video_line;  // the input sets their steps and wraps
    CTimeLine m_audio_line;

    // f.m_time_ms: the input's own time of the frame, read at wall time nowMs; it becomes the tool's.
    void Add(CMediaFrame&& f, double nowMs);
    // The oldest frame may go out: later media is read far enough ahead, or the queue holds its most.
    bool Ready() const;
    bool Empty() const { return m_pending.empty(); }
    CMediaFrame Take();

    // An input's Next: reads (read(error), false on a failure) until the oldest frame may go out or the
    // input has ended (ended()), and hands it out; false at the end, at a stop (stopped()) or on a failure.
    template <typename Ended, typename Stopped, typename Read>
    bool Next(Ended ended, Stopped stopped, Read read, CMediaFrame& frame, std::string* error) {
        error->clear();
        while (!ended() && !Ready()) {
            if (stopped() || !read(error)) return false;
        }
        if (Empty()) return false;
        frame = Take();
        return true;
    }

private:
    std::deque<CMediaFrame> m_pending;  // ordered by time
    std::size_t m_pending_bytes = 0;
    double m_newest_ms = -1e300;      // the latest time queued
    double m_last_video_ms = -1e300;  // time of the last video frame queued
};

// G.711 in pieces of one size (bytesPerSecond / piecesPerSecond), each stamped with its first sample's time.
class CG711Pieces {
public:
    CG711Pieces(std::size_t bytesPerSecond, std::int32_t piecesPerSecond);
    // Appends samples whose first lies at timeMs (a gap of more than 100 ms against the bytes held first
    // hands those out as a shorter piece); flush: the bytes held go out too. Each whole piece is given to
    // out(frame with its time set, its length in ms).
    template <typename Out>
    void Add(const std::uint8_t* data, std::size_t size, double timeMs, bool flush, Out&& out) {
        if (!m_held.empty() && data != nullptr && (timeMs - m_time_ms > kGapMs || m_time_ms - timeMs > kGapMs)) {
            Add(nullptr, 0, 0.0, true, out);
        }
        if (m_held.empty()) m_time_ms = timeMs;
        if (data != nullptr && size > 0) m_held.insert(m_held.end(), data, data + size);
        std::size_t used = 0;
        while (m_held.size() - used >= m_piece || (flush && used < m_held.size())) {
            const std::size_t n = std::min(m_piece, m_held.size() - used);
            CMediaFrame f;
            f.m_video = false;
            f.m_key = true;  // every audio frame is a place a recording may start
            f.m_time_ms = m_time_ms;
            f.m_data.assign(m_held.begin() + static_cast<std::ptrdiff_t>(used),
                            m_held.begin() + static_cast<std::ptrdiff_t>(used + n));
            const double length = 1000.0 * static_cast<double>(n) / static_cast<double>(m_bytes_per_second);
            m_time_ms += length;
            used += n;
            out(std::move(f), length);
        }
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(used));
    }
    bool Holding() const { return !m_held.empty(); }
    double HeldTimeMs() const { return m_time_ms; }

private:
    static constexpr double kGapMs = 100.0;
    std::size_t m_bytes_per_second;
    std::size_t m_piece;
    std::vector<std::uint8_t> m_held;  // not yet a whole piece
    double m_time_ms = 0.0;            // of the first byte held
};

}  // namespace vx::tool
