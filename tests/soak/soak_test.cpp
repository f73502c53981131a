// Soak: many streams fed at the live pace while recordings are begun and stopped in every way a host can,
// thousands of times. At the end, with everything stopped, the process holds no more threads or open files
// than it did after its warm-up and its memory has not grown beyond a bound; every finished file was a
// sound AVI. Long by design: built only with VX_BUILD_SOAK and run by scripts/soak.sh, never by `make test`.
//
// VX_SOAK_OPS (default 10000), VX_SOAK_STREAMS (default 64) and VX_SOAK_SEED (default 1) change the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's public interface; GCC ships the library but not this header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/EventProxy.h"
#include "control/VexmoraCtrl.h"
#include "test_ctrl.h"
#include "test_riff.h"

namespace {

using vx::test::CTempFolder;
using vx::test::ctrl::CFeeder;

long EnvOr(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? std::strtol(v, nullptr, 10) : fallback;
}

std::size_t EntriesIn(const char* folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

struct Usage {
    std::size_t threads = 0;
    std::size_t fds = 0;          // includes the one the count itself opens, at both readings alike
    std::uint64_t heapBytes = 0;  // allocated and not freed (under ASan without its quarantine)
    std::uint64_t rssBytes = 0;
};

Usage Measure() {
    Usage u;
    u.threads = EntriesIn("/proc/self/task");
    u.fds = EntriesIn("/proc/self/fd");
#if defined(__SANITIZE_ADDRESS__)
    u.heapBytes = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    u.heapBytes = mi.uordblks + mi.hblkhd;
#endif
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    u.rssBytes = resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return u;
}

std::string Describe(const Usage& u) {
    return std::to_string(u.threads) + " threads, " + std::to_string(u.fds) + " fds, " +
           std::to_string(u.heapBytes >> 10) + " KiB heap in use, " + std::to_string(u.rssBytes >> 20) +
           " MiB resident";
}

// Counts the events; keeps nothing per event, so that it does not grow the memory it helps to watch.
class CCountingSink : public IVexmoraCtrlEvents {
public:
    void ProcessBegin(std::int32_t, BSTR) override { ++begins; }
    void ProcessEnd(std::int32_t, BSTR) override { ++ends; }
    void RequestMediaParam(std::int32_t, std::int32_t) override {}
    long begins = 0;
    long ends = 0;
};

class Soak {
public:
    Soak()
        : m_streams(static_cast<int>(EnvOr("VX_SOAK_STREAMS", 64))),
          m_rng(static_cast<unsigned>(EnvOr("VX_SOAK_SEED", 1))) {
        m_ctrl = vx::test::ctrl::MakeControl();
        EXPECT_EQ(m_ctrl->Advise(m_sink, nullptr), 0);
        AddStreams();
        for (int id = 1; id <= m_streams; ++id) m_feeders.push_back(std::make_unique<CFeeder>(*m_ctrl, id));
    }
    ~Soak() {
        m_feeders.clear();
        m_ctrl.reset();
    }

    void Run(long ops) {
        for (long n = 0; n < ops && !::testing::Test::HasFatalFailure(); ++n) {
            Step();
            m_ctrl->PumpMessages(5);  // lets recordings run for a while between operations
            if (n % 500 == 499) Sweep();
        }
    }

    void AddStreams() {
        for (int id = 1; id <= m_streams; ++id) vx::test::ctrl::AddStream(*m_ctrl, id);
    }

    // Every stream and recording goes; returns once no record thread is left.
    void StopAll() {
        EXPECT_EQ(m_ctrl->StopAll(), 0);
        m_active.clear();
        Settle();
    }

    // Every finished file is checked and removed; a temporary one belongs to a running recording.
    void Sweep() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_folder.Path(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;
            const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(e.path().string());
            EXPECT_TRUE(f.Ok()) << name << ": " << f.ErrorText();
            EXPECT_EQ(f.CheckIndex(), "") << name;
            ++m_filesChecked;
            std::filesystem::remove(e.path(), ec);
        }
    }

    const std::string& Folder() const { return m_folder.Path(); }
    const CCountingSink& Sink() const { return *m_sink; }
    long FilesChecked() const { return m_filesChecked; }
    const std::map<std::string, long>& Counts() const { return m_counts; }

private:
    void Step() {
        const std::int32_t stream = Pick(1, m_streams);
        const int dice = Pick(0, 99);
        std::vector<std::int32_t>& ids = m_active[stream];
        if (dice < 48) {
            Begin(stream);
        } else if (dice < 88) {
            if (ids.empty()) return Begin(stream);
            const std::size_t at = static_cast<std::size_t>(Pick(0, static_cast<int>(ids.size()) - 1));
            StopFile(ids[at]);
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (dice < 93) {
            StopMulti(ids);
        } else if (dice < 96) {
            std::int32_t r = 99;
            for (std::int32_t id : ids) m_ctrl->ExistFileStatus(id, &r);
            ++m_counts["ExistFileStatus"];
        } else if (dice < 99) {
            std::int32_t r = 99;
            m_ctrl->StopStream(stream, &r);
            EXPECT_EQ(r, 0) << "StopStream " << stream;
            ids.clear();
            vx::test::ctrl::AddStream(*m_ctrl, stream);
            ++m_counts["StopStream+BeginStream"];
        } else {
            StopAll();
            AddStreams();
            ++m_counts["StopAll"];
        }
    }

    void Begin(std::int32_t stream) {
        const std::int32_t pre = Pick(0, 2);
        const std::int32_t duration = Pick(0, 1) == 0 ? 0 : Pick(1, 3);
        const std::int32_t maxFile = Pick(1, 2);
        auto path = vx::test::ctrl::Wide(m_folder.Path());
        std::int32_t id = 0;
        m_ctrl->BeginFileEx(stream, path.Get(), pre, duration, maxFile, -1, &id);
        if (id > 0) {
            m_active[stream].push_back(id);
            ++m_counts["BeginFileEx"];
        } else {
            // Every slot of the stream holds a running task (recordings with a duration end by themselves,
            // so the list here may still name them): the only refusal a sound run can see.
            EXPECT_EQ(id, -7) << "BeginFileEx on stream " << stream;
            ++m_counts["BeginFileEx refused, slots full"];
        }
    }

    void StopFile(std::int32_t id) {
        std::int32_t r = 99;
        m_ctrl->StopFile(id, &r);
        ++m_counts["StopFile"];
    }

    void StopMulti(std::vector<std::int32_t>& ids) {
        const std::size_t n = std::min<std::size_t>(ids.size(), static_cast<std::size_t>(Pick(1, 5)));
        std::vector<std::int32_t> list(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
        std::int32_t r = 99;
        m_ctrl->StopMultiFile(list.empty() ? nullptr : list.data(), static_cast<std::int32_t>(list.size()), &r);
        ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
        ++m_counts["StopMultiFile"];
    }

    // Until no record thread is left: a bound against a hang, not a timing.
    void Settle() {
        const bool settled = vx::test::ctrl::PumpUntil(
            *m_ctrl, [&] { return Measure().threads <= m_idleThreads; }, 60000);
        EXPECT_TRUE(settled) << "record threads still running: " << Describe(Measure());
    }

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

public:
    std::size_t m_idleThreads = 0;  // threads of the process with no recording running

private:
    int m_streams;
    std::mt19937 m_rng;
    CTempFolder m_folder{"soak"};
    std::shared_ptr<CCountingSink> m_sink = std::make_shared<CCountingSink>();
    std::unique_ptr<CVexmoraCtrl> m_ctrl;
    std::vector<std::unique_ptr<CFeeder>> m_feeders;
    std::map<std::int32_t, std::vector<std::int32_t>> m_active;  // FileIDs begun and not stopped, per stream
    std::map<std::string, long> m_counts;
    long m_filesChecked = 0;
};

TEST(Soak, ThousandsOfStartsAndStopsLeaveNoThreadFileOrMemoryBehind) {
    const long ops = EnvOr("VX_SOAK_OPS", 10000);
    Soak soak;
    soak.m_idleThreads = Measure().threads;

    // Warm-up: the allocator's arenas, the trace and the writers' buffers reach their working size. Both
    // readings are taken with every stream gone (the feeders push on into nothing), so that full ring
    // buffers at one reading cannot hide a leak at the other.
    soak.Run(std::min(ops / 10, 1000L));
    soak.StopAll();
    soak.Sweep();
    const Usage baseline = Measure();
    std::printf("baseline after warm-up and StopAll: %s\n", Describe(baseline).c_str());

    soak.AddStreams();
    soak.Run(ops);
    soak.StopAll();
    soak.Sweep();
    const Usage end = Measure();
    std::printf("after %ld operations and StopAll: %s\n", ops, Describe(end).c_str());
    for (const auto& [op, count] : soak.Counts()) std::printf("  %-34s %ld\n", op.c_str(), count);
    std::printf("  files checked and removed          %ld\n", soak.FilesChecked());
    std::printf("  ProcessBegin / ProcessEnd          %ld / %ld\n", soak.Sink().begins, soak.Sink().ends);

    EXPECT_LE(end.threads, baseline.threads);
    EXPECT_LE(end.fds, baseline.fds);
    // Memory still held that no stream or recording owns any more: a block kept per recording, or a list
    // that only grows, would show over thousands of them. The bound allows for the trace's and the
    // allocator's own bookkeeping.
    constexpr std::uint64_t kGrowthBound = 4ull << 20;
    EXPECT_LT(end.heapBytes, baseline.heapBytes + kGrowthBound)
        << "heap in use grew by " << ((end.heapBytes - baseline.heapBytes) >> 10) << " KiB";
    EXPECT_GT(soak.FilesChecked(), 0);
    EXPECT_GT(soak.Sink().begins, 0);
    EXPECT_TRUE(std::filesystem::is_empty(soak.Folder())) << "a temporary file outlived its recording";
}

}  // namespace
