#include "tools/session/FilePlan.h"

#include "record/FileSplit.h"

namespace vx::tool {

std::vector<std::int32_t> PlanFiles(std::int32_t duration, std::int32_t maxFile) {
    std::vector<std::int32_t> files;
    if (duration < 1 || maxFile < 1) return files;
    std::int32_t left = duration;
    while (left > 0) {
        const std::int32_t seconds = NextFileSeconds(left, maxFile);
        files.push_back(seconds);
        left -= seconds;
    }
    return files;
}

std::int64_t PlannedFileCount(std::int32_t duration, std::int32_t maxFile) {
    if (duration < 1 || maxFile < 1) return 0;
    const std::int64_t stretched = StretchedFileSeconds(maxFile);
    if (duration <= stretched) return 1;
    // Whole files until what is left fits the stretched last one; since stretched >= maxFile, something is.
    return (duration - stretched + maxFile - 1) / maxFile + 1;
}

}  // namespace vx::tool
