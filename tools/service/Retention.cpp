#include "tools/service/Retention.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vx::service {

std::uint64_t FreeFloor(const CRetentionConfig& config, std::uint64_t capacity) {
    const auto byPercent =
        static_cast<std::uint64_t>(std::ceil(static_cast<double>(capacity) * config.m_min_free_percent / 100.0));
    return std::max({config.m_min_free_bytes, byPercent, kRecorderFloorBytes});
}

std::vector<CRetentionPick> PlanRetention(const CRetentionConfig& config, const std::vector<CStoredFile>& files,
                                          CDiskSpace space, std::time_t now, const std::set<std::string>& busy) {
    std::vector<CRetentionPick> picks;
    std::vector<bool> picked(files.size(), false);
    std::map<std::string, std::uint64_t> cameraBytes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (busy.count(files[i].RelativePath()) == 0) cameraBytes[files[i].m_camera] += files[i].m_bytes;
    }
    std::uint64_t available = space.m_available;
    auto pick = [&](std::size_t i, const char* reason) {
        picked[i] = true;
        picks.push_back({i, reason});
        cameraBytes[files[i].m_camera] -= std::min(cameraBytes[files[i].m_camera], files[i].m_bytes);
        available += files[i].m_bytes;
    };
    auto usable = [&](std::size_t i) { return !picked[i] && busy.count(files[i].RelativePath()) == 0; };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (usable(i) && config.m_max_age_seconds && now - files[i].m_begin > *config.m_max_age_seconds) {
            pick(i, "max_age");
        }
    }
    if (config.m_max_camera_bytes) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (usable(i) && cameraBytes[files[i].m_camera] > *config.m_max_camera_bytes)
                pick(i, "max_size_per_camera");
        }
    }
    const std::uint64_t floor = FreeFloor(config, space.m_capacity);
    for (std::size_t i = 0; i < files.size() && available < floor; ++i) {
        if (usable(i)) pick(i, "min_free");
    }
    return picks;
}

}  // namespace vx::service
