// Retention: which finished files go, oldest first, so that the disk keeps its free space and every camera
// stays within its age and size. Only the files listed (the service's own cameras and names) are looked at,
// and none that is being written.
#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "tools/service/Config.h"
#include "tools/service/StoredFiles.h"

namespace vx::service {

// The recorder refuses to begin a file with less than 200 MiB free: retention keeps a little more than that
// whatever the configuration says, so that recording never stops for a full disk.
constexpr std::uint64_t kRecorderFloorBytes = 264ull * 1024 * 1024;

struct CDiskSpace {
    std::uint64_t m_capacity = 0;
    std::uint64_t m_available = 0;
};

struct CRetentionPick {
    std::size_t m_index = 0;  // into the files given
    std::string m_reason;     // "max_age", "max_size_per_camera", "min_free"
};

// The free bytes retention keeps on a disk of this capacity.
std::uint64_t FreeFloor(const CRetentionConfig& config, std::uint64_t capacity);

// files: oldest first (as ListStoredFiles gives them). busy: relative paths being written now.
std::vector<CRetentionPick> PlanRetention(const CRetentionConfig& config, const std::vector<CStoredFile>& files,
                                          CDiskSpace space, std::time_t now, const std::set<std::string>& busy);

}  // namespace vx::service
