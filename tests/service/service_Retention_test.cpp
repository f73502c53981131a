// Which files retention takes: the oldest first, within age and size, until the disk has its free floor;
// never a file being written.
#include "tools/service/Retention.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using vx::service::CRetentionConfig;
using vx::service::CStoredFile;

constexpr std::uint64_t MiB = 1024 * 1024;

CStoredFile File(const char* camera, std::time_t begin, std::uint64_t bytes, const char* name) {
    CStoredFile f;
    f.m_camera = camera;
    f.m_day = "2027-01-03";
    f.m_name = name;
    f.m_begin = begin;
    f.m_bytes = bytes;
    return f;
}

std::string Picked(const std::vector<CStoredFile>& files, const std::vector<vx::service::CRetentionPick>& picks) {
    std::string out;
    for (const auto& p : picks) out += files[p.m_index].m_name + std::string("=") + p.m_reason + " ";
    return out;
}

TEST(ServiceRetention, OldestFirstWithinEachRule) {
    const std::time_t now = 1000000;
    const std::vector<CStoredFile> files = {
        File("a", now - 9000, 100 * MiB, "a1"), File("b", now - 8000, 100 * MiB, "b1"),
        File("a", now - 7000, 100 * MiB, "a2"), File("a", now - 100, 100 * MiB, "a3"),
        File("b", now - 50, 100 * MiB, "b2"),
    };
    struct Case {
        const char* name;
        CRetentionConfig config;
        vx::service::CDiskSpace space;
        std::set<std::string> busy;
        std::string picked;
    };
    CRetentionConfig none;
    CRetentionConfig age;
    age.m_max_age_seconds = 7500;
    CRetentionConfig size;
    size.m_max_camera_bytes = 150 * MiB;
    CRetentionConfig bytes;
    bytes.m_min_free_bytes = 400 * MiB;
    CRetentionConfig percent;
    percent.m_min_free_percent = 50;
    const vx::service::CDiskSpace roomy{100000 * MiB, 50000 * MiB};
    const Case cases[] = {
        {"nothing asked, room enough", none, roomy, {}, ""},
        {"older than the age", age, roomy, {}, "a1=max_age b1=max_age "},
        {"a camera above its size loses its oldest",
         size,
         roomy,
         {},
         "a1=max_size_per_camera b1=max_size_per_camera "
         "a2=max_size_per_camera "},
        {"free bytes below the floor", bytes, {1000 * MiB, 250 * MiB}, {}, "a1=min_free b1=min_free "},
        {"a percent floor", percent, {1000 * MiB, 350 * MiB}, {}, "a1=min_free b1=min_free "},
        {"the recorder's own floor holds without a setting", none, {1000 * MiB, 200 * MiB}, {}, "a1=min_free "},
        {"a file being written is never taken", age, roomy, {"a/2027-01-03/a1"}, "b1=max_age "},
        {"nothing left to take",
         bytes,
         {1000 * MiB, 0},
         {"a/2027-01-03/a1", "b/2027-01-03/b1", "a/2027-01-03/a2", "a/2027-01-03/a3", "b/2027-01-03/b2"},
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Picked(files, vx::service::PlanRetention(c.config, files, c.space, now, c.busy)), c.picked) << c.name;
    }
}

}  // namespace
