// The threads that feed: a live source (whose reads block) on a thread of its own, file inputs shared
// round-robin by one thread per core, so that no input waits for another's read and the pushing of many
// streams is spread over the cores.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/feed/Feed.h"

namespace vx::tool {

class CFeedPool {
public:
    // live[i] tells whether feeds[i] reads a live source. The feeds must outlive the pool.
    CFeedPool(const std::vector<CFeed*>& feeds, const std::vector<bool>& live, unsigned sharedThreads, IClock& clock);
    ~CFeedPool();  // Stop()
    CFeedPool(const CFeedPool&) = delete;
    CFeedPool& operator=(const CFeedPool&) = delete;

    // Asks every feed to finish and waits for the threads (a blocked read ends at the source's interrupt).
    void Stop();

private:
    void Run(std::vector<CFeed*> feeds);

    IClock& m_clock;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<CFeed*> m_feeds;
    std::vector<std::thread> m_threads;  // started last
};

}  // namespace vx::tool
