#include "tools/service/FirstFiles.h"

#include <chrono>

namespace vx::service {

void CFirstFiles::Expect(vexmora::FileId id) {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_files[id].clear();
}

void CFirstFiles::Note(vexmora::FileId id, const std::string& file) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_files.find(id);
        if (it == m_files.end() || !it->second.empty()) return;
        it->second = file;
    }
    m_changed.notify_all();
}

void CFirstFiles::Forget(vexmora::FileId id) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_files.erase(id) == 0) return;
    }
    m_changed.notify_all();
}

std::string CFirstFiles::Wait(vexmora::FileId id, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(m_lock);
    std::string file;
    m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = m_files.find(id);
        if (it != m_files.end()) file = it->second;
        return m_closed || it == m_files.end() || !file.empty();
    });
    return file;
}

void CFirstFiles::Close() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
    }
    m_changed.notify_all();
}

}  // namespace vx::service
