/*
 * Guards the growing hash list with one lock, so appending and copying can overlap across threads.
 */
#include "tools/FrameLog.h"

namespace vxtool {

void CFrameLog::Append(std::uint64_t hash) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hashes.push_back(hash);
}

std::vector<std::uint64_t> CFrameLog::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hashes;
}

}  // namespace vxtool
