// Whether a file holds an unbroken run of the frames that were pushed: each frame is known by a hash of
// its bytes, and the file's frames must appear in the pushed sequence in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::tool {

std::uint64_t FrameHash(const std::uint8_t* data, std::size_t length);
// The hash of an AAC frame as a file keeps it: without its ADTS header, when it has one.
std::uint64_t AacFrameHash(const std::uint8_t* data, std::size_t length);

struct CContinuity {
    bool m_matched = false;      // every frame of the file was found, in order
    std::int64_t m_missing = 0;  // pushed frames skipped between the file's first and last frame
};

// The best match of `file` inside `pushed` (which may repeat itself, as a looped input does).
CContinuity CheckContinuity(const std::vector<std::uint64_t>& pushed, const std::vector<std::uint64_t>& file);

}  // namespace vx::tool
