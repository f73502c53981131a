// The hashes of the frames an input pushed, in order: appended by the thread that feeds, read by the
// threads that check files against them. Only the newest are kept when a bound is set: a file is checked
// as it ends and holds recent frames only, and a recording that runs for days must not grow without end.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace vx::tool {

class CFrameLog {
public:
    // keep: at least this many of the newest hashes stay (0: all).
    explicit CFrameLog(std::size_t keep = 0) : m_keep(keep) {}
    void Append(std::uint64_t hash);
    // A copy of everything appended so far: a check runs on it without holding up the feeding.
    std::vector<std::uint64_t> Snapshot() const;

private:
    const std::size_t m_keep;
    mutable std::mutex m_lock;
    std::vector<std::uint64_t> m_hashes;
};

}  // namespace vx::tool
