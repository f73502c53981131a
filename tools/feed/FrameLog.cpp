#include "tools/feed/FrameLog.h"

namespace vx::tool {

void CFrameLog::Append(std::uint64_t hash) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hashes.push_back(hash);
    // Dropped in halves, so that each append costs little on average.
    if (m_keep > 0 && m_hashes.size() >= 2 * m_keep) {
        m_hashes.erase(m_hashes.begin(), m_hashes.end() - static_cast<std::ptrdiff_t>(m_keep));
    }
}

std::vector<std::uint64_t> CFrameLog::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hashes;
}

}  // namespace vx::tool
