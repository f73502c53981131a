/*
 * Fingerprints frames and measures how well a file's frame hashes line up, in order, with those
 * pushed.
 */
#include "tools/Continuity.h"

#include <algorithm>

namespace vxtool {

std::uint64_t FrameHash(const std::uint8_t* data, std::size_t length) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (std::size_t i = 0; i < length; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h ^ length;
}

// Tries each start that equals the file's first hash and keeps the one with the fewest skips.
// Pushed A B C D E against file B D gives 1 missing (C); A and E lie outside the run and do not
// count.
CContinuity CheckContinuity(const std::vector<std::uint64_t>& pushed, const std::vector<std::uint64_t>& file) {
    CContinuity best;
    if (file.empty()) {
        best.m_matched = true;
        return best;
    }
    for (std::size_t start = 0; start < pushed.size(); ++start) {
        if (pushed[start] != file[0]) continue;
        std::size_t i = 1, k = start + 1;
        std::int64_t skipped = 0;
        while (i < file.size() && k < pushed.size()) {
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

}  // namespace vxtool
