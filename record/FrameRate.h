// The frame rate an AVI file declares, from what its video frames were: the rule a file's end applies.
#pragma once

#include <cstdint>

namespace vx::avi {

// What a finished file's video was.
struct FileVideo {
    std::int32_t configured = 0;     // the stream's frame rate
    std::int32_t frames = 0;         // video frames written
    std::int32_t stampedFrames = 0;  // of them, those whose stamp was noted
    double firstStamp = 0.0;         // milliseconds: the first and last noted stamps
    double lastStamp = 0.0;
    std::int32_t emptyFrames = 0;  // skipped slots filled with empty chunks
    std::uint32_t clockMs = 0;     // the file's time by the wall clock
};

// dwRate / dwScale of the video stream.
struct DeclaredRate {
    std::uint32_t scale = 1;
    std::uint32_t rate = 1;
};

// The configured rate (at least 1), or the measured average when the stream delivered more frames per
// second: over the stamps when every frame has one (a pre-record burst at the file's start does not count
// as a high rate), else over the wall clock. A whole number of frames per second when that keeps every
// frame within half a frame of its stamp over the file, else thousandths (a camera whose clock runs
// fast). A file with filled slots plays at the configured rate. The measurement is traced, naming
// traceObject.
DeclaredRate FileFrameRate(const FileVideo& video, const void* traceObject);

}  // namespace vx::avi
