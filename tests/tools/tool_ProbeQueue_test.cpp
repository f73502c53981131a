// Read-backs on worker threads: every file asked for is read exactly once and reported once.
#include "tools/report/ProbeQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "platform/Time.h"

using vx::tool::CFileReport;
using vx::tool::CProbeQueue;

namespace {

// Takes the place of the real file read and counts the calls per path. Workers may call it at the
// same time, so the lock guards the map. It leaves m_path unset, yet the tests find paths in the
// reports, so the queue has to fill them in.
struct CCountingProbe {
    std::mutex lock;
    std::map<std::string, int> calls;
    CFileReport operator()(const std::string& path) {
        if (path == "throws") throw std::bad_alloc();
        {
            std::lock_guard<std::mutex> guard(lock);
            ++calls[path];
        }
        CFileReport r;
        r.m_readable = true;
        r.m_video_frames = static_cast<std::int64_t>(path.size());
        return r;
    }
};

std::vector<std::string> Paths(const std::vector<CFileReport>& reports) {
    std::vector<std::string> p;
    for (const CFileReport& r : reports) p.push_back(r.m_path);
    std::sort(p.begin(), p.end());
    return p;
}

}  // namespace

TEST(ProbeQueue, EveryFileIsReadOnceAndReportedOnce) {
    for (unsigned workers : {1u, 3u}) {
        CCountingProbe probe;
        // The lambda refers to the probe because a struct holding a mutex cannot be copied. The
        // probe is declared first, so it outlives the queue and its workers.
        CProbeQueue queue([&probe](const std::string& p) { return probe(p); }, workers);
        std::vector<std::string> expected;
        std::vector<CFileReport> reports;
        for (int i = 0; i < 20; ++i) {
            // Starting at 100 keeps every name at seven characters, so sorted text order equals
            // the order of adding and the frame count below is 7.
            expected.push_back("file" + std::to_string(100 + i));
            queue.Add(expected.back());
            // Reports taken here must not come again from WaitAll; the two together have to make
            // up the full list.
            for (CFileReport& r : queue.TakeDone()) reports.push_back(std::move(r));
        }
        for (CFileReport& r : queue.WaitAll()) reports.push_back(std::move(r));
        EXPECT_EQ(Paths(reports), expected) << workers;
        for (const CFileReport& r : reports) {
            EXPECT_TRUE(r.m_readable);
            EXPECT_EQ(r.m_video_frames, 7);  // the report of its own path
        }
        for (const auto& [path, n] : probe.calls) EXPECT_EQ(n, 1) << path;
        EXPECT_TRUE(queue.TakeDone().empty());
        EXPECT_TRUE(queue.WaitAll().empty());
    }
}

TEST(ProbeQueue, QueuedReadsAreFinishedBeforeTheQueueGoes) {
    CCountingProbe probe;
    {
        // The inner scope destroys the queue without a WaitAll, so its destructor has to finish
        // the reads still waiting.
        CProbeQueue queue([&probe](const std::string& p) { return probe(p); }, 2);
        for (int i = 0; i < 10; ++i) queue.Add("f" + std::to_string(i));
    }
    EXPECT_EQ(probe.calls.size(), 10u);
}

TEST(ProbeQueue, AFailingReadIsAnUnreadableReport) {
    CCountingProbe probe;
    CProbeQueue queue([&probe](const std::string& p) { return probe(p); }, 1);
    // With a single worker, the exception must not end the thread, or the second file would never
    // be read.
    queue.Add("throws");
    queue.Add("fine");
    const auto reports = queue.WaitAll();
    ASSERT_EQ(reports.size(), 2u);
    for (const CFileReport& r : reports) EXPECT_EQ(r.m_readable, r.m_path == "fine") << r.m_path;
}

TEST(ProbeQueue, CountsTheCpuOfItsReadsAndNotTheOwners) {
    // Each read works for 50 ms of its worker's CPU; the owner, which only waits, adds nothing to the figure.
    CProbeQueue queue(
        [](const std::string&) {
            const double start = vx::ThreadCpuSeconds();
            // Volatile keeps the compiler from removing the busy loop.
            volatile std::uint64_t sink = 0;
            while (vx::ThreadCpuSeconds() - start < 0.05)
                for (std::uint64_t i = 0; i < 10000; ++i) sink = sink + i;
            return CFileReport{};
        },
        2);
    EXPECT_EQ(queue.CpuSeconds(), 0.0);
    for (const char* p : {"a", "b", "c"}) queue.Add(p);
    EXPECT_EQ(queue.WaitAll().size(), 3u);
    // Three reads of at least 0.05 s each give 0.15 s; the upper bound leaves room for overshoot.
    EXPECT_GE(queue.CpuSeconds(), 0.15);
    EXPECT_LT(queue.CpuSeconds(), 1.0);
}
