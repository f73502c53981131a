// The finished recordings under the storage root: listed by folder handle (links are never followed, and
// only the recorder's own final names count), and removed one by one through the held day folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vx::service {

struct CStoredFile {
    std::string m_camera;
    std::string m_day;
    std::string m_name;
    std::time_t m_begin = 0;  // from its day and name
    std::time_t m_end = 0;    // its last write
    std::uint64_t m_bytes = 0;
    std::int64_t m_frames = 0;  // video frames, from the file's header
    double m_seconds = 0.0;     // those frames at the header's frame rate

    std::string RelativePath() const { return m_camera + "/" + m_day + "/" + m_name; }
};

// The finished recordings of these cameras, oldest first (by begin time, then name). withHeader also reads
// each file's frame count and rate.
std::vector<CStoredFile> ListStoredFiles(const std::string& root, const std::vector<std::string>& cameras,
                                         bool withHeader);

enum class ERemoveResult { kRemoved, kGone, kRefused };
// Removes one listed file: found under its name in its day folder held open, opened without following a
// link, a plain file of ours with one name, then unlinked only if the name still names that file.
ERemoveResult RemoveStoredFile(const std::string& root, const CStoredFile& file, std::string* why);

}  // namespace vx::service
