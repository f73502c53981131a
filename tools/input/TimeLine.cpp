#include "tools/input/TimeLine.h"

#include <algorithm>
#include <cmath>

#include "tools/input/MediaInput.h"

namespace vx::tool {

double CTimeLine::Map(double t, double now, double* jump) {
    *jump = 0.0;
    t += m_unwrap_ms;
    if (m_have) {
        double d = t - m_last_in_ms;
        if (m_wrap_ms > 0.0 && std::fabs(d) > m_wrap_ms / 2.0) {
            // The counter wrapped (or was corrected for a wrap by the demuxer): judged on the nearest time.
            const double wraps = d - std::remainder(d, m_wrap_ms);
            m_unwrap_ms -= wraps;
            t -= wraps;
            d -= wraps;
        }
        const double w = now - m_last_wall_ms;
        const double silent = (now - m_anchor_wall_ms) - (m_last_in_ms - m_anchor_in_ms);
        if (d - std::max(w, silent) > kTimeJumpMs || d < -kTimeBackMs) {
            *jump = d;
            m_offset_ms = m_last_in_ms + m_offset_ms + m_step_ms - t;
            m_anchor_in_ms = t;
            m_anchor_wall_ms = now;
        } else if (silent < 0.0) {
            // Media ahead of the wall clock (read ahead, a faster camera clock): no silence to explain.
            m_anchor_in_ms = t;
            m_anchor_wall_ms = now;
        }
    } else {
        m_anchor_in_ms = t;
        m_anchor_wall_ms = now;
    }
    m_have = true;
    m_last_in_ms = t;
    m_last_wall_ms = now;
    return t + m_offset_ms;
}

}  // namespace vx::tool
