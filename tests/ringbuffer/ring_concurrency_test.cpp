// One writer and more readers than entries, all at once: no torn frames, readers see frames in order.
// Meant for the ThreadSanitizer build as much as for its own checks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ringbuffer/RingBuffer.h"
#include "tests/ringbuffer/test_ring_util.h"

namespace {

constexpr std::uint32_t kFrames = 20000;
constexpr int kReaders = 8;  // two more than the ring has entries

int LengthOf(std::uint32_t seq) { return 1 + static_cast<int>(seq % 700); }

struct ReaderStats {
    int framesRead = 0;
    int faults = 0;  // torn or foreign bytes, wrong length, flag or order
};

void RunReader(CRingBuffer& ring, std::uint32_t id, const std::atomic<bool>& done, ReaderStats& stats) {
    std::vector<BYTE> buffer(1024);
    for (;;) {
        // A round begun after the writer ended sees every frame it will get, and is the last.
        const bool lastRound = done.load();
        // Join, position on a key frame, read a while, leave: what a record thread does per file.
        // Waiting for an entry ends: every other reader leaves its entry at the end of each round.
        while (ring.RegisterReader(id, 0) == 0) std::this_thread::yield();
        ring.FindKeyFrame(id, 0);
        std::int64_t last = -1;
        int readThisRound = 0;
        for (;;) {
            double peeked = 0.0;
            if (ring.PeekFrameTime(id, &peeked) != 1) {
                if (done.load() && ring.PeekFrameTime(id, &peeked) != 1) break;
                std::this_thread::yield();
                continue;
            }
            int flag = -1;
            double time = -1.0;
            const int n = ring.Read(id, buffer.data(), static_cast<int>(buffer.size()), &flag, &time);
            const auto seq = static_cast<std::uint32_t>(time);
            const bool intact = time >= 0.0 && n == LengthOf(seq) && IsFrame(buffer.data(), n, seq) &&
                                flag == (seq % 10 == 0 ? 1 : 0) && static_cast<std::int64_t>(seq) > last;
            if (!intact) ++stats.faults;
            last = seq;
            ++stats.framesRead;
            if (++readThisRound == 300 + static_cast<int>(id) * 37) break;
        }
        ring.UnregisterReader(id);
        if (lastRound) return;
    }
}

TEST(RingConcurrency, WriterAndReadersShareTheRing) {
    CRingBuffer ring(64);
    std::atomic<bool> done{false};
    std::vector<ReaderStats> stats(kReaders);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back(RunReader, std::ref(ring), static_cast<std::uint32_t>(i + 1), std::cref(done),
                             std::ref(stats[static_cast<std::size_t>(i)]));

    int refused = 0;
    std::thread writer([&] {
        for (std::uint32_t seq = 0; seq < kFrames; ++seq) {
            if (WriteFrame(ring, seq, LengthOf(seq), seq % 10 == 0 ? 1 : 0, seq) != 0) ++refused;
        }
        done.store(true);
    });
    writer.join();
    for (std::thread& t : readers) t.join();

    EXPECT_EQ(refused, 0);
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_EQ(stats[static_cast<std::size_t>(i)].faults, 0) << "reader " << i + 1;
        EXPECT_GT(stats[static_cast<std::size_t>(i)].framesRead, 0) << "reader " << i + 1;
    }
}

}  // namespace
