#include "record/FrameSlots.h"

#include <cmath>

void CFrameSlots::Begin(std::int32_t rate) {
    *this = CFrameSlots();
    m_rate = rate;
}

namespace {

// The grid slot of a stamp for a grid whose slot originSlot has the stamp originMs; a jump of more than
// maxGap slots from next either way starts the grid again at next.
std::int64_t SlotOf(double timeMs, std::int32_t rate, double originMs, std::int64_t originSlot, std::int64_t next,
                    bool* restart) {
    const double exact = (timeMs - originMs) * rate / 1000.0;
    const double offset = static_cast<double>(next - originSlot);
    const double maxGap = CFrameSlots::kMaxGapSeconds * rate;
    *restart = exact - offset > maxGap || offset - exact > maxGap;
    if (*restart) return next;
    // The slot nearest the stamp: a frame more than half a frame late past the next free slot leaves a
    // slot empty there (a half exactly goes to the earlier slot). Less is jitter of the stamps.
    const double late = exact - offset;
    return late > 0.5 ? next + static_cast<std::int64_t>(std::ceil(late - 0.5)) : next;
}

}  // namespace

std::int32_t CFrameSlots::Gap(double timeMs) const {
    if (m_rate < 1 || !m_started || !std::isfinite(timeMs)) return 0;
    bool restart = false;
    const std::int64_t slot = SlotOf(timeMs, m_rate, m_originMs, m_originSlot, m_next, &restart);
    return slot > m_next ? static_cast<std::int32_t>(slot - m_next) : 0;
}

std::int32_t CFrameSlots::EmptyBefore(double timeMs, bool fill) {
    if (m_rate < 1 || !std::isfinite(timeMs)) {
        ++m_next;
        return 0;
    }
    if (!m_started) {
        m_started = true;
        m_originMs = timeMs;
        m_originSlot = m_next;
    }
    bool restart = false;
    std::int64_t slot = SlotOf(timeMs, m_rate, m_originMs, m_originSlot, m_next, &restart);
    if (restart || (!fill && slot > m_next)) {
        // A clock jump, or a stamp that is not this frame's place: the grid goes on from this frame.
        m_originMs = timeMs;
        m_originSlot = m_next;
        slot = m_next;
    }
    const std::int64_t empty = slot > m_next ? slot - m_next : 0;
    m_next += empty + 1;
    m_filled += empty;
    return static_cast<std::int32_t>(empty);
}
