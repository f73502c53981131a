// The hashes of the frames an input pushed, in order: appended by the thread that feeds, read by the
// threads that check files against them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace vxtool {

class CFrameLog {
public:
    void Append(std::uint64_t hash);
    // A copy of everything appended so far: a check runs on it without holding up the feeding.
    std::vector<std::uint64_t> Snapshot() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::uint64_t> m_hashes;
};

}  // namespace vxtool
