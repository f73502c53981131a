/*
 * Runs read-backs on worker threads that share one queue. Add queues a path with its function, a
 * worker runs it with the lock released and puts the report in m_done, and the owner collects
 * reports with TakeDone or WaitAll. m_busy covers the time in which a read is in neither m_queue
 * nor m_done.
 */
#include "tools/report/ProbeQueue.h"

#include <utility>

#include "platform/Time.h"

namespace vx::tool {

CProbeQueue::CProbeQueue(ProbeFn probe, unsigned workers) : m_probe(std::move(probe)) {
    // At least one worker is started; with none, WaitAll would never return once a path is queued.
    for (unsigned i = 0; i < (workers == 0 ? 1u : workers); ++i) m_workers.emplace_back([this] { Work(); });
}

CProbeQueue::~CProbeQueue() {
    {
        // Taking the lock keeps a worker from missing the wake-up between testing m_stop and going
        // to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void CProbeQueue::Add(const std::string& path) { Add(path, m_probe); }

void CProbeQueue::Add(const std::string& path, ProbeFn probe) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.emplace_back(path, std::move(probe));
    }
    m_wake.notify_one();
}

std::vector<CFileReport> CProbeQueue::TakeDone() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_done, {});
}

double CProbeQueue::CpuSeconds() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cpu_s;
}

std::vector<CFileReport> CProbeQueue::WaitAll() {
    std::unique_lock<std::mutex> guard(m_lock);
    // An empty queue is not enough: the last reads may still be running.
    m_idle.wait(guard, [this] { return m_queue.empty() && m_busy == 0; });
    return std::exchange(m_done, {});
}

void CProbeQueue::Work() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        // Queued reads are finished even when the end is asked for: nothing is dropped.
        m_wake.wait(guard, [this] { return m_stop || !m_queue.empty(); });
        // Reached with an empty queue only when m_stop is set; while reads remain, the loop goes
        // on.
        if (m_queue.empty()) return;
        const std::string path = std::move(m_queue.front().first);
        const ProbeFn probe = std::move(m_queue.front().second);
        m_queue.pop_front();
        // Raised under the same lock as the pop, or WaitAll could see an empty queue and no busy
        // worker while this read is pending.
        ++m_busy;
        guard.unlock();
        CFileReport report;
        const double cpu0 = vx::ThreadCpuSeconds();
        try {
            report = probe(path);
        } catch (...) {  // out of memory: an exception must not end the process from a worker
            report = CFileReport{};
            report.m_problem = "the read-back failed";
        }
        // Set after the probe, so that the report of a failed read names its file too.
        report.m_path = path;
        const double cpu = vx::ThreadCpuSeconds() - cpu0;
        guard.lock();
        m_cpu_s += cpu;
        m_done.push_back(std::move(report));
        --m_busy;
        m_idle.notify_all();
    }
}

}  // namespace vx::tool
