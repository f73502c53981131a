// Reads recorded files back on worker threads of its own, so that the thread that feeds the recorder never
// waits for a read-back (--discard checks every file as it ends, and many streams end files at once).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/report/FileProbe.h"

namespace vx::tool {

class CProbeQueue {
public:
    // probe runs on the workers, several files at a time: it must be safe for that (ProbeFile is).
    using ProbeFn = std::function<CFileReport(const std::string& path)>;
    CProbeQueue(ProbeFn probe, unsigned workers);
    ~CProbeQueue();  // finishes every queued read, then ends the workers
    CProbeQueue(const CProbeQueue&) = delete;
    CProbeQueue& operator=(const CProbeQueue&) = delete;

    // The methods below are for one thread, the owner's.
    void Add(const std::string& path);
    // With a read-back of its own instead of the queue's.
    void Add(const std::string& path, ProbeFn probe);
    // The reports finished since the last call, in the order they finished.
    std::vector<CFileReport> TakeDone();
    // Waits until every read added so far has finished, then as TakeDone.
    std::vector<CFileReport> WaitAll();
    // CPU seconds the workers spent on the reads finished so far (their own threads' time only).
    double CpuSeconds();

private:
    void Work();

    ProbeFn m_probe;
    std::mutex m_lock;                                    // guards everything below but the workers
    std::condition_variable m_wake;                       // a path was queued, or the workers are to end
    std::condition_variable m_idle;                       // a read finished
    std::deque<std::pair<std::string, ProbeFn>> m_queue;  // reads not taken by a worker yet
    std::vector<CFileReport> m_done;                      // finished, not taken by the owner yet
    std::size_t m_busy = 0;                               // reads in progress
    double m_cpu_s = 0.0;                                 // of the finished reads
    bool m_stop = false;
    std::vector<std::thread> m_workers;  // started last, when the rest is in place
};

}  // namespace vx::tool
