#include "tools/service/OwnerQueue.h"

#include <chrono>

namespace vx::service {

bool COwnerQueue::Run(std::function<void()> work, std::uint32_t timeoutMs) {
    auto piece = std::make_shared<CPiece>();
    piece->m_work = std::move(work);
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closed) return false;
    m_pieces.push_back(piece);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Once begun, a piece is waited for to its end: its results live in the caller's frame.
    m_done.wait_until(hold, until, [&] { return piece->m_done || piece->m_started || m_closed; });
    m_done.wait(hold, [&] { return piece->m_done || !piece->m_started; });
    if (!piece->m_done) piece->m_abandoned = true;
    return piece->m_done;
}

void COwnerQueue::RunPending() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_pieces.empty()) {
        std::shared_ptr<CPiece> piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        if (piece->m_abandoned) continue;
        piece->m_started = true;
        hold.unlock();
        try {
            piece->m_work();
        } catch (...) {  // a failing piece ends unfinished for its caller, never the owner's loop
        }
        hold.lock();
        piece->m_done = true;
        m_done.notify_all();
    }
}

void COwnerQueue::Close() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    for (const std::shared_ptr<CPiece>& piece : m_pieces) piece->m_abandoned = true;
    m_pieces.clear();
    m_done.notify_all();
}

}  // namespace vx::service
