#include "tools/feed/FeedPool.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace vx::tool {

namespace {

constexpr double kLongestWaitMs = 50.0;  // a finished feed or a stop is seen at least this often

}  // namespace

CFeedPool::CFeedPool(const std::vector<CFeed*>& feeds, const std::vector<bool>& live, unsigned sharedThreads,
                     IClock& clock)
    : m_clock(clock), m_feeds(feeds) {
    std::vector<std::vector<CFeed*>> groups;
    std::vector<CFeed*> shared;
    for (std::size_t i = 0; i < feeds.size(); ++i) (live[i] ? groups.emplace_back() : shared).push_back(feeds[i]);
    const std::size_t n = std::min<std::size_t>(shared.size(), std::max(1u, sharedThreads));
    const std::size_t first = groups.size();
    groups.resize(first + n);
    for (std::size_t i = 0; i < shared.size(); ++i) groups[first + i % n].push_back(shared[i]);
    for (std::vector<CFeed*>& g : groups) m_threads.emplace_back([this, g] { Run(g); });
}

CFeedPool::~CFeedPool() { Stop(); }

void CFeedPool::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    for (CFeed* f : m_feeds) f->Finish();
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        if (t.joinable()) t.join();
    }
}

void CFeedPool::Run(std::vector<CFeed*> feeds) {
    std::vector<bool> done(feeds.size(), false);
    for (;;) {
        double next = std::numeric_limits<double>::infinity();
        bool any = false;
        for (std::size_t i = 0; i < feeds.size(); ++i) {
            // A feed whose frames are due is stepped until it waits, so that it does not fall behind;
            // a bound on the steps keeps the others of the thread going when one is far behind.
            for (int k = 0; !done[i] && k < 1000; ++k) {
                const auto at = feeds[i]->Step();
                if (!at) {
                    done[i] = true;
                } else if (*at > m_clock.NowMs()) {
                    next = std::min(next, *at);
                    break;
                }
            }
            if (!done[i]) any = true;
        }
        if (!any) return;
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_stop) continue;  // the feeds were told to finish: the next steps end them
        const double wait = std::min(kLongestWaitMs, next - m_clock.NowMs());
        if (wait > 0.0) m_wake.wait_for(guard, std::chrono::duration<double, std::milli>(wait));
    }
}

}  // namespace vx::tool
