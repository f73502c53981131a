// Where each video frame of a file lies on the file's constant frame grid.
//
// An AVI file plays its video at one constant rate: frame n at n / rate seconds. A camera that drops frames
// or sends a varying rate would be played too fast, ahead of its audio. The writer therefore places every
// frame in the grid slot of its time stamp (relative to the file's first frame) and fills the slots a
// frame skips with empty, non-key chunks, which readers show as a repeat of the previous picture. A frame
// fills only when it comes more than half a frame after the next free slot's time, so that every frame plays
// within half a frame of its stamp (a camera whose clock runs slow, too): less is jitter, and such a frame
// takes the next free slot, as does one that comes early. A jump of the time stamps by more than
// kMaxGapSeconds either way is a clock jump, not lost frames: the grid starts again at that frame.
//
// Record thread only; plain value type.
#pragma once

#include <cstdint>

class CFrameSlots {
public:
    static constexpr double kMaxGapSeconds = 10.0;

    // A new file on a grid of rate frames per second (below 1: no grid, nothing is ever filled).
    void Begin(std::int32_t rate);
    // How many empty slots a frame with this time stamp (milliseconds) would need before it; nothing moves.
    std::int32_t Gap(double timeMs) const;
    // The frame with this time stamp is about to be written: how many empty slots must be written before
    // it (none when fill is false: its stamp is known not to be its place, as with frames in decode order
    // whose stamps jump ahead and then hold still). The frame's own slot is then taken.
    std::int32_t EmptyBefore(double timeMs, bool fill = true);
    // Empty slots handed out since Begin.
    std::int64_t Filled() const { return m_filled; }

private:
    std::int32_t m_rate = 0;
    bool m_started = false;
    double m_originMs = 0.0;  // time stamp of slot 0
    std::int64_t m_originSlot = 0;
    std::int64_t m_next = 0;  // the next free slot
    std::int64_t m_filled = 0;
};
