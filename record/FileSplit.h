// How a recording is cut into files: each file at most the caller's longest, except that the last one
// may run a tenth longer instead of leaving a short remainder. The record thread cuts by it, and a host
// that plans its files ahead asks the same rule.
#pragma once

#include <cstdint>

// A tenth more than maxFileSeconds (kept to 32 bits): the longest a recording's last file may run.
inline std::int32_t StretchedFileSeconds(std::int32_t maxFileSeconds) {
    const std::int64_t stretched = static_cast<std::int64_t>(maxFileSeconds) * 11 / 10;
    if (stretched > INT32_MAX) return INT32_MAX;
    if (stretched < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(stretched);
}

// Seconds of the next file with remaining seconds still to record: all of them when they fit the
// stretched last file, or when there is no usable limit (below 1); maxFileSeconds otherwise.
inline std::int32_t NextFileSeconds(std::int32_t remaining, std::int32_t maxFileSeconds) {
    if (remaining <= StretchedFileSeconds(maxFileSeconds) || maxFileSeconds < 1) return remaining;
    return maxFileSeconds;
}
