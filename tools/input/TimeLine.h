// One kind's time line (video or audio) of an input: its time stamps unwrapped, and the jumps of a clock
// that was reset smoothed over, so that the frames after a jump continue one frame step after the last.
#pragma once

namespace vx::tool {

struct CTimeLine {
    bool m_have = false;
    double m_last_in_ms = 0.0;  // unwrapped
    double m_last_wall_ms = 0.0;
    double m_offset_ms = 0.0;
    double m_unwrap_ms = 0.0;  // added to the input's times: the wraps of its time-stamp counter so far
    double m_wrap_ms = 0.0;    // the counter's period (MPEG-TS: 2^33 ticks of 90 kHz); 0: it does not wrap
    double m_step_ms = 40.0;   // one frame of this kind
    // Since this anchor, the wall time that passed beyond the media time: a source that was silent for a
    // while (a stall, which is told as such) and then goes on where the clock stands now has not jumped.
    double m_anchor_in_ms = 0.0;
    double m_anchor_wall_ms = 0.0;

    // The time on the tool's line for input time t read at wall time now; *jump gets the size of a jump
    // (kTimeJumpMs, kTimeBackMs of MediaInput.h).
    double Map(double t, double now, double* jump);
};

}  // namespace vx::tool
