// The public planning rules: the core's own, so that a host plans with what the recorder does.
#include "vexmora/Plan.h"

#include <algorithm>

#include "control/RingCapacity.h"
#include "control/StreamEntry.h"
#include "record/FileSplit.h"

namespace vexmora {

static_assert(kMaxVideoFrameBytes == ::kMaxVideoFrameBytes && kMaxAudioFrameBytes == ::kMaxAudioFrameBytes,
              "the public frame limits are the control's");

RingFrames RingFramesFor(std::int32_t preRecordSeconds) noexcept {
    RingFrames frames;
    frames.video = RingCapacity(preRecordSeconds, true);
    frames.audio = RingCapacity(preRecordSeconds, false);
    if (frames.video == 0 || frames.audio == 0) return {};
    return frames;
}

namespace {

bool Holds(std::int64_t seconds, std::int64_t videoFrames, std::int64_t audioFrames) {
    const RingFrames rings = RingFramesFor(static_cast<std::int32_t>(seconds));
    return rings.video > 0 && rings.video >= videoFrames && rings.audio >= audioFrames;
}

}  // namespace

// The rings grow with the time until their counts no longer fit: the first time that holds enough is found
// by doubling a step, then halving it, so that a large demand costs a few dozen looks at the rule.
std::int32_t PreRecordTimeHolding(std::int32_t atLeastSeconds, std::int64_t videoFrames,
                                  std::int64_t audioFrames) noexcept {
    std::int64_t tooShort = std::max<std::int32_t>(atLeastSeconds, 0);
    if (Holds(tooShort, videoFrames, audioFrames)) return static_cast<std::int32_t>(tooShort);
    std::int64_t step = 1;
    for (;;) {
        step = std::min<std::int64_t>(step, INT32_MAX - tooShort);
        if (step == 0) return -1;
        if (Holds(tooShort + step, videoFrames, audioFrames)) break;
        if (RingFramesFor(static_cast<std::int32_t>(tooShort + step)).video == 0) {
            // Past the times whose rings fit: nothing later holds more, a shorter step may still.
            if (step == 1) return -1;
            step /= 2;
            continue;
        }
        tooShort += step;
        step *= 2;
    }
    // tooShort does not hold enough, tooShort + step does.
    while (step > 1) {
        const std::int64_t half = step / 2;
        if (Holds(tooShort + half, videoFrames, audioFrames)) {
            step = half;
        } else {
            tooShort += half;
            step -= half;
        }
    }
    return static_cast<std::int32_t>(tooShort + step);
}

std::vector<std::int32_t> PlanFiles(std::int32_t durationSeconds, std::int32_t maxFileSeconds) {
    std::vector<std::int32_t> files;
    if (durationSeconds < 1 || maxFileSeconds < 1) return files;
    std::int32_t left = durationSeconds;
    while (left > 0) {
        const std::int32_t seconds = NextFileSeconds(left, maxFileSeconds);
        files.push_back(seconds);
        left -= seconds;
    }
    return files;
}

std::int64_t PlannedFileCount(std::int32_t durationSeconds, std::int32_t maxFileSeconds) noexcept {
    if (durationSeconds < 1 || maxFileSeconds < 1) return 0;
    const std::int64_t stretched = StretchedFileSeconds(maxFileSeconds);
    if (durationSeconds <= stretched) return 1;
    // Whole files until what is left fits the stretched last one; since stretched >= maxFile, something is.
    return (durationSeconds - stretched + maxFileSeconds - 1) / maxFileSeconds + 1;
}

}  // namespace vexmora
