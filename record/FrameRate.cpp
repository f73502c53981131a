// The frame rate a finished file declares.
#include "record/FrameRate.h"

#include <cmath>

#include "trace/debug_util.h"

namespace vx::avi {

DeclaredRate FileFrameRate(const FileVideo& video, const void* traceObject) {
    const std::uint32_t seconds = video.clockMs / 1000;
    DeclaredRate r;
    r.rate = static_cast<std::uint32_t>(video.configured < 1 ? 1 : video.configured);
    const double span = video.lastStamp - video.firstStamp;
    if (video.emptyFrames > 0) {
        // Skipped slots were filled on the grid of the configured rate: the file plays at that rate.
        return r;
    }
    if (video.stampedFrames >= 2 && video.stampedFrames == video.frames && span > 0.0 && span < 2147483647.0) {
        // Frames per second of stream time: the pre-record burst at the file's start does not inflate it.
        if (span < 1000.0) return r;
        const double average = (video.stampedFrames - 1) * 1000.0 / span;
        const auto whole = static_cast<std::int32_t>(average + 0.5);
        VX_TRACE("CRecordTask::UpdateAVIHeader", traceObject, "videoframes=%d, duration=%d s, real video framerate=%d",
                 video.frames, static_cast<int>(span / 1000.0), whole);
        if (average <= video.configured || whole < 1) return r;
        const double drift = (video.stampedFrames - 1) * std::fabs(1.0 - whole / average);  // frames, at the end
        if (drift <= 0.5 || average * 1000.0 >= 4294967295.0) {
            r.rate = static_cast<std::uint32_t>(whole);
        } else {
            r.scale = 1000;
            r.rate = static_cast<std::uint32_t>(average * 1000.0 + 0.5);
        }
        return r;
    }
    if (seconds >= 1) {
        const std::int32_t average = static_cast<std::int32_t>(static_cast<std::uint32_t>(video.frames) / seconds);
        VX_TRACE("CRecordTask::UpdateAVIHeader", traceObject, "videoframes=%d, duration=%d s, real video framerate=%d",
                 video.frames, static_cast<int>(seconds), average);
        if (average > video.configured) r.rate = static_cast<std::uint32_t>(average);
    }
    return r;
}

}  // namespace vx::avi
