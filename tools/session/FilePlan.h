// How a recording of a given duration splits into files: each file lasts the longest file time, except
// that a remainder of up to a tenth more goes into the last file instead of a short one.
#pragma once

#include <cstdint>
#include <vector>

namespace vx::tool {

// Seconds of each file, in order; empty for a duration or file length below 1.
std::vector<std::int32_t> PlanFiles(std::int32_t durationSeconds, std::int32_t maxFileSeconds);
// The number of those files, without listing them (a long recording in short files has very many).
std::int64_t PlannedFileCount(std::int32_t durationSeconds, std::int32_t maxFileSeconds);

}  // namespace vx::tool
