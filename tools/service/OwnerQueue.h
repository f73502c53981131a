// Work for the recorder's owner thread from other threads (the API's): each piece runs there, between the
// owner's pumps, and its caller waits for it a bounded time. A piece whose caller stopped waiting before it
// began is dropped, never run late. The owner's one wait: for a piece, or for a wake (the recorder's, when
// it has queued a file event), so that neither waits for the other's turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vx::service {

class COwnerQueue {
public:
    // Any thread but the owner's: runs work on the owner's thread and waits up to timeoutMs for it to end.
    // false when it did not run (the wait ran out first, or the queue is closed).
    bool Run(std::function<void()> work, std::uint32_t timeoutMs);
    // The owner's thread: runs every piece waiting now; how many ran.
    int RunPending();
    // The owner's thread: returns once a piece waits or Wake was called since the last return, or after
    // timeoutMs.
    void Wait(std::uint32_t timeoutMs);
    // Any thread: the owner's Wait returns (now, or at once when it next waits).
    void Wake();
    // Later calls of Run fail at once; pieces waiting are dropped and their callers released.
    void Close();

private:
    struct CPiece {
        std::function<void()> m_work;
        bool m_started = false;
        bool m_done = false;
        bool m_abandoned = false;
    };

    std::mutex m_lock;
    std::condition_variable m_done;    // a piece has ended
    std::condition_variable m_posted;  // for the owner: a piece waits, or a wake
    std::deque<std::shared_ptr<CPiece>> m_pieces;
    bool m_closed = false;
    bool m_woken = false;
};

}  // namespace vx::service
