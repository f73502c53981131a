// Random operation sequences checked against a plain model of what each reader is owed.
//
// The model knows nothing of slots or links: it keeps the frames the ring holds, and for every reader the
// queue of frames between its position and the write position plus how many of them it may read.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ringbuffer/RingBuffer.h"
#include "tests/ringbuffer/test_ring_util.h"

namespace {

struct Frame {
    std::uint32_t seq;
    int length;
    int flag;
    double time;
};

struct ModelReader {
    std::uint32_t id = 0;       // 0 = free entry
    std::deque<Frame> pending;  // frames from the reader's position up to the newest
    int count = 0;              // how many of them it may read
};

class CRingModel {
public:
    explicit CRingModel(int capacity) : m_n(capacity), m_slotBuf(static_cast<std::size_t>(capacity), -1) {}

    // Size a write asks to allocate, or -1 when the slot's buffer is reused.
    // The buffer size the ring asks for before it stores a frame of this length, -1 = none: a buffer that
    // fits is kept unless it leaves more than an eighth of the fitted size unused.
    int AllocationFor(int length) const {
        const int have = m_slotBuf[m_writeSlot];
        const int fitted = (length + 63) / 64 * 64;
        if (Fits(length) && have - fitted <= fitted / 8) return -1;
        return fitted;
    }
    // Whether the slot's buffer holds the frame, so that a failed allocation does not drop it.
    bool Fits(int length) const { return m_slotBuf[m_writeSlot] >= 0 && m_slotBuf[m_writeSlot] >= length; }
    // A frame stored while the allocation failed keeps the slot's buffer.
    void KeepBuffer() { m_keep = true; }

    // Stores a frame; returns the number of readers that lost their oldest unread frame.
    int Write(const Frame& f) {
        const int alloc = AllocationFor(f.length);
        if (alloc >= 0 && !m_keep) m_slotBuf[m_writeSlot] = alloc;
        m_keep = false;
        m_writeSlot = (m_writeSlot + 1) % m_slotBuf.size();
        m_held.push_back(f);
        if (static_cast<int>(m_held.size()) > m_n) m_held.pop_front();

        int overwritten = 0;
        for (ModelReader& r : m_readers) {
            if (r.id == 0) continue;
            const int size = static_cast<int>(r.pending.size());
            // At the write position: either nothing unread or the whole ring unread.
            const bool atWrite = size == 0 || size == m_n;
            if (atWrite && r.count >= m_n - 1) {
                if (size == m_n) r.pending.pop_front();
                r.count = m_n - 1;
                ++overwritten;
            } else {
                ++r.count;
            }
            r.pending.push_back(f);
        }
        return overwritten;
    }

    ModelReader* Find(std::uint32_t id) {
        for (ModelReader& r : m_readers)
            if (r.id == id) return &r;
        return nullptr;
    }

    // Where the walk places a reader: 1 on a key frame (pending filled), else -1 (nothing to read).
    int Place(ModelReader& r, int seconds) {
        r.pending.clear();
        r.count = 0;
        if (m_held.empty()) return -1;
        const double newest = m_held.back().time;
        const int limit = std::max(1, m_n - 1);
        int visited = 0;
        int newestKey = -1, oldestKey = -1;
        bool full = false;
        for (int i = static_cast<int>(m_held.size()) - 1; i >= 0; --i) {
            const Frame& f = m_held[static_cast<std::size_t>(i)];
            if (f.length <= 0) break;
            ++visited;
            if (f.flag == 1) {
                if (newestKey < 0) newestKey = i;
                if (f.time + seconds * 1000.0 < newest) return PlaceFrom(r, i);
                oldestKey = i;
            }
            if (visited == limit) {
                full = true;
                break;
            }
        }
        if (full && oldestKey >= 0) return PlaceFrom(r, oldestKey);
        if (newestKey >= 0) return PlaceFrom(r, newestKey);
        return -1;
    }

    int FreeEntries() const {
        auto isFree = [](const ModelReader& r) { return r.id == 0; };
        return static_cast<int>(std::count_if(m_readers, m_readers + 6, isFree));
    }

    ModelReader m_readers[6];

private:
    int PlaceFrom(ModelReader& r, int index) {
        r.pending.assign(m_held.begin() + index, m_held.end());
        r.count = static_cast<int>(r.pending.size());
        return 1;
    }

    int m_n;
    std::vector<int> m_slotBuf;  // allocated size per slot, -1 = none yet
    std::size_t m_writeSlot = 0;
    bool m_keep = false;       // the next Write keeps the slot's buffer (its fitting failed)
    std::deque<Frame> m_held;  // oldest first
};

struct CFailingProbe {
    std::mt19937* rng;
    std::vector<int> requests;
    bool failNext = false;
    static bool Ask(void* context, int bufsize) {
        auto* self = static_cast<CFailingProbe*>(context);
        self->requests.push_back(bufsize);
        return self->failNext;
    }
};

void RunRandomSequence(std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int capacities[] = {1, 2, 3, 5, 8, 16};
    const int n = capacities[pick(0, 5)];
    SCOPED_TRACE("seed " + std::to_string(seed) + " capacity " + std::to_string(n));

    CTraceCapture traces;
    CRingBuffer ring(n);
    CRingModel model(n);
    CFailingProbe probe{&rng, {}, false};
    ring.SetSlotAllocFailForTesting(&CFailingProbe::Ask, &probe);

    std::uint32_t seq = 0;
    double time = 0.0;
    std::vector<BYTE> buffer(4096);

    for (int step = 0; step < 3000; ++step) {
        const int op = pick(0, 99);
        const auto id = static_cast<std::uint32_t>(pick(0, 8));
        if (op < 40) {  // write
            const int length = pick(0, 19) == 0 ? 0 : pick(1, 3000);
            const int flagPick = pick(0, 9);
            const int flag = flagPick < 3 ? 1 : (flagPick == 3 ? 2 : 0);
            time += pick(0, 1500);
            const Frame f{seq, length, flag, time};
            const int alloc = model.AllocationFor(length);
            probe.failNext = pick(0, 9) == 0;
            probe.requests.clear();
            traces.Clear();
            const int result = WriteFrame(ring, seq, length, flag, time);
            ASSERT_EQ(probe.requests, alloc < 0 ? std::vector<int>{} : std::vector<int>{alloc}) << "step " << step;
            if (alloc >= 0 && probe.failNext) {
                if (!model.Fits(length)) {
                    ASSERT_EQ(result, -1) << "step " << step;
                    continue;
                }
                model.KeepBuffer();
            }
            ASSERT_EQ(result, 0) << "step " << step;
            const int overwritten = model.Write(f);
            ASSERT_EQ(traces.Count(&ring, "CRingBuffer::Write(): overwrite"), overwritten) << "step " << step;
            ++seq;
        } else if (op < 48) {  // register, and position it as a record thread does when no key frame was found
            const int seconds = pick(-1, 5);
            const int result = ring.RegisterReader(id, seconds);
            ModelReader* r = model.Find(id);
            if (id == 0 || (r == nullptr && model.FreeEntries() == 0)) {
                ASSERT_EQ(result, 0) << "step " << step;
            } else if (r != nullptr) {
                ASSERT_EQ(result, 1) << "step " << step;  // already registered, nothing changes
            } else {
                r = model.Find(0);
                r->id = id;
                const int placed = model.Place(*r, seconds);
                ASSERT_EQ(result, placed == 1 ? 1 : 2) << "step " << step;
                if (result == 2) {
                    ASSERT_EQ(ring.FindKeyFrame(id, seconds), -1) << "step " << step;
                }
            }
        } else if (op < 55) {  // find key frame
            const int seconds = pick(-1, 5);
            const int result = ring.FindKeyFrame(id, seconds);
            ModelReader* r = id == 0 ? nullptr : model.Find(id);
            ASSERT_EQ(result, r == nullptr ? 0 : model.Place(*r, seconds)) << "step " << step;
        } else if (op < 60) {  // unregister
            ModelReader* r = model.Find(id);
            ASSERT_EQ(ring.UnregisterReader(id), r != nullptr ? 1 : 0) << "step " << step;
            if (r != nullptr) r->id = 0;
        } else if (op < 75) {  // peek
            double peeked = -1.0;
            const int result = ring.PeekFrameTime(id, &peeked);
            ModelReader* r = id == 0 ? nullptr : model.Find(id);
            if (id == 0) continue;  // matches a free entry's left-over position
            if (r == nullptr || r->count < 1) {
                ASSERT_EQ(result, 0) << "step " << step;
            } else {
                ASSERT_EQ(result, 1) << "step " << step;
                ASSERT_EQ(peeked, r->pending.front().time) << "step " << step;
            }
        } else {                    // read
            if (id == 0) continue;  // id 0 would read through a free entry's left-over position
            const int size = pick(0, 9) == 0 ? pick(0, 500) : 4096;
            int flag = -7;
            double got = -1.0;
            const int result = ring.Read(id, buffer.data(), size, &flag, &got);
            ModelReader* r = model.Find(id);
            if (r == nullptr || r->count < 1) {
                ASSERT_EQ(result, 0) << "step " << step;
                continue;
            }
            const Frame f = r->pending.front();
            r->pending.pop_front();
            --r->count;
            ASSERT_EQ(result, std::min(f.length, size)) << "step " << step;
            ASSERT_EQ(flag, f.flag) << "step " << step;
            ASSERT_EQ(got, f.time) << "step " << step;
            ASSERT_TRUE(IsFrame(buffer.data(), result, f.seq)) << "step " << step;
        }
    }
}

TEST(RingModel, RandomSequencesMatchTheModel) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        RunRandomSequence(seed);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
