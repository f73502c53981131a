#include "tools/feed/Continuity.h"

#include <xxhash.h>

#include "vexmora/Frames.h"

namespace vx::tool {

std::uint64_t FrameHash(const std::uint8_t* data, std::size_t length) {
    // The length goes in as the seed, so that frames of zeros of different lengths differ as well.
    return XXH3_64bits_withSeed(data, length, static_cast<XXH64_hash_t>(length));
}

std::uint64_t AacFrameHash(const std::uint8_t* data, std::size_t length) {
    const std::size_t header = vexmora::AdtsHeaderLength(data, length);
    return FrameHash(data + header, length - header);
}

CContinuity CheckContinuity(const std::vector<std::uint64_t>& pushed, const std::vector<std::uint64_t>& file) {
    CContinuity best;
    if (file.empty()) {
        best.m_matched = true;
        return best;
    }
    // Newest start first: a file holds recent frames, so the unbroken run is nearly always among the last
    // passes of a looped input, and a scan that already skipped more than the best match is given up.
    for (std::size_t start = pushed.size(); start-- > 0;) {
        if (pushed[start] != file[0]) continue;
        std::size_t i = 1, k = start + 1;
        std::int64_t skipped = 0;
        while (i < file.size() && k < pushed.size() && !(best.m_matched && skipped >= best.m_missing)) {
            if (pushed[k] == file[i]) {
                ++i;
            } else {
                ++skipped;
            }
            ++k;
        }
        if (i == file.size() && (!best.m_matched || skipped < best.m_missing)) {
            best.m_matched = true;
            best.m_missing = skipped;
            if (skipped == 0) break;
        }
    }
    return best;
}

}  // namespace vx::tool
