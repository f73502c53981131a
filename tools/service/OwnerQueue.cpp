#include "tools/service/OwnerQueue.h"

#include <chrono>

namespace vx::service {

bool COwnerQueue::Run(std::function<void()> work, std::uint32_t timeoutMs) {
    auto piece = std::make_shared<CPiece>();
    piece->m_work = std::move(work);
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closed) return false;
    m_pieces.push_back(piece);
    m_posted.notify_one();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Once begun, a piece is waited for to its end: its results live in the caller's frame.
    m_done.wait_until(hold, until, [&] { return piece->m_done || piece->m_started || m_closed; });
    m_done.wait(hold, [&] { return piece->m_done || !piece->m_started; });
    if (!piece->m_done) piece->m_abandoned = true;
    return piece->m_done;
}

int COwnerQueue::RunPending() {
    int ran = 0;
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
        ++ran;
        m_done.notify_all();
    }
    return ran;
}

void COwnerQueue::Wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_posted.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                      [this] { return m_woken || m_closed || !m_pieces.empty(); });
    m_woken = false;
}

void COwnerQueue::Wake() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_woken = true;
    }
    m_posted.notify_one();
}

void COwnerQueue::Close() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    for (const std::shared_ptr<CPiece>& piece : m_pieces) piece->m_abandoned = true;
    m_pieces.clear();
    m_done.notify_all();
    m_posted.notify_all();
}

}  // namespace vx::service
