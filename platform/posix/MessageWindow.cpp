#include "platform/MessageWindow.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "platform/MessageRange.h"
#include "platform/Thread.h"

namespace vx {

namespace {

struct Message {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

}  // namespace

struct CMessageWindow::Impl {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Message> queue;      // guarded by mutex
    bool created = false;           // guarded by mutex
    std::uint32_t ownerThread = 0;  // the creating thread; only it pumps
    // Shared so that a handler may destroy the window it runs for.
    std::shared_ptr<const Handler> handler;
};

CMessageWindow::CMessageWindow() : m_pImpl(std::make_unique<Impl>()) {}

CMessageWindow::~CMessageWindow() { Destroy(); }

bool CMessageWindow::Create(const char* /*title*/, const WindowRect& /*rect*/, Handler handler) {
    if (!handler) return false;
    const std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    if (m_pImpl->created) return false;
    try {
        m_pImpl->handler = std::make_shared<const Handler>(std::move(handler));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pImpl->ownerThread = CurrentThreadId();
    m_pImpl->created = true;
    return true;
}

void CMessageWindow::Destroy(const Handler& discard) {
    std::deque<Message> left;
    {
        const std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        if (!m_pImpl->created) return;
        m_pImpl->created = false;  // from here on every Post fails
        left.swap(m_pImpl->queue);
        m_pImpl->handler.reset();
    }
    m_pImpl->posted.notify_all();
    if (discard) {
        for (const Message& m : left) discard(m.msg, m.wParam, m.lParam);
    }
}

bool CMessageWindow::IsCreated() const {
    const std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->created;
}

bool CMessageWindow::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!IsPrivateMessage(msg)) return false;
    {
        const std::lock_guard<std::mutex> lock(m_pImpl->mutex);
        if (!m_pImpl->created) return false;
        try {
            m_pImpl->queue.push_back(Message{msg, wParam, lParam});
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    m_pImpl->posted.notify_one();
    return true;
}

int CMessageWindow::PumpMessages(std::uint32_t timeoutMs) {
    std::shared_ptr<const Handler> handler;
    std::size_t waiting = 0;
    {
        std::unique_lock<std::mutex> lock(m_pImpl->mutex);
        // Like a window's queue, this one is read only by the thread that created it.
        if (!m_pImpl->created || m_pImpl->ownerThread != CurrentThreadId()) return 0;
        m_pImpl->posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !m_pImpl->created || !m_pImpl->queue.empty(); });
        if (!m_pImpl->created) return 0;
        handler = m_pImpl->handler;
        // What a handler posts meanwhile waits for the next pump, so one call always ends.
        waiting = m_pImpl->queue.size();
    }
    int handled = 0;
    for (std::size_t i = 0; i < waiting; ++i) {
        Message m{};
        {
            const std::lock_guard<std::mutex> lock(m_pImpl->mutex);
            if (!m_pImpl->created || m_pImpl->queue.empty()) break;  // the handler destroyed the window
            m = m_pImpl->queue.front();
            m_pImpl->queue.pop_front();
        }
        (*handler)(m.msg, m.wParam, m.lParam);
        ++handled;
    }
    return handled;
}

void* CMessageWindow::NativeHandle() const { return IsCreated() ? m_pImpl.get() : nullptr; }

}  // namespace vx
