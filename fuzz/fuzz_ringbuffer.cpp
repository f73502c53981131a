// The ring buffer under operations decoded from the input (writes with any length, flag and time stamp,
// failing slot allocations, up to eight reader ids registering, placing, peeking, reading and leaving)
// against a reference model of the slots and of every reader's place and count. Every frame read must be
// the model's, byte for byte.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "FuzzInput.h"
#include "ringbuffer/RingBuffer.h"

namespace {

struct Frame {
    std::uint32_t seq = 0;  // which write stored it; its bytes follow from it
    int length = 0;         // 0: a slot never written, or emptied by a failed growth
    int keyframe = 0;
    double time = 0.0;
    int bufsize = -1;  // the slot's buffer: -1 none yet, else bytes, in steps of 64
};

std::uint8_t FrameByte(std::uint32_t seq, int i) {
    return static_cast<std::uint8_t>(seq * 131u + static_cast<std::uint32_t>(i) * 7u);
}

struct ModelReader {
    std::uint32_t id = 0;
    int slot = 0;   // the slot read next
    int count = 0;  // frames written for the reader and not read
};

struct Model {
    int n = 0;
    std::vector<Frame> slots;
    int write = 0;
    ModelReader readers[CRingBuffer::kMaxReaders];

    int Prev(int s) const { return (s + n - 1) % n; }
    ModelReader* Find(std::uint32_t id) {
        for (ModelReader& r : readers) {
            if (r.id == id) return &r;
        }
        return nullptr;
    }

    enum class End { kFound, kFull, kShort };
    struct Walk {
        End end = End::kShort;
        int foundSlot = -1, foundCount = 0;
        int newestKey = -1, newestCount = 0;
        int oldestKey = -1, oldestCount = 0;
    };
    // From the newest frame towards older ones, as far as the buffered data goes but never onto the write slot.
    Walk KeyWalk(int seconds) const {
        Walk w;
        const double newest = slots[static_cast<std::size_t>(Prev(write))].time;
        int count = 0;
        for (int s = Prev(write);; s = Prev(s)) {
            const Frame& f = slots[static_cast<std::size_t>(s)];
            if (f.length <= 0) return w;
            ++count;
            if (f.keyframe == 1) {
                if (w.newestKey < 0) {
                    w.newestKey = s;
                    w.newestCount = count;
                }
                if (f.time + seconds * 1000.0 < newest) {
                    w.end = End::kFound;
                    w.foundSlot = s;
                    w.foundCount = count;
                    return w;
                }
                w.oldestKey = s;
                w.oldestCount = count;
            }
            if (Prev(s) == write) {
                w.end = End::kFull;
                return w;
            }
        }
    }
    // Applies a walk's end; returns whether a key frame was chosen.
    bool Place(ModelReader& r, const Walk& w) {
        if (w.end == End::kFound) {
            r.slot = w.foundSlot;
            r.count = w.foundCount;
        } else if (w.end == End::kFull && w.oldestKey >= 0) {
            r.slot = w.oldestKey;
            r.count = w.oldestCount;
        } else if (w.newestKey >= 0) {
            r.slot = w.newestKey;
            r.count = w.newestCount;
        } else {
            return false;
        }
        return true;
    }
};

struct AllocSeam {
    bool fail = false;
    bool asked = false;
};
bool AskAlloc(void* context, int) {
    auto* seam = static_cast<AllocSeam*>(context);
    seam->asked = true;
    return seam->fail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput in(data, size);
    const int capacity = static_cast<int>(in.Below(12)) - 1;  // -1 and 0: unusable buffers
    CRingBuffer ring(capacity);
    AllocSeam seam;
    ring.SetSlotAllocFailForTesting(AskAlloc, &seam);
    const bool usable = capacity >= 1;
    FUZZ_CHECK(ring.GetMaxCount() == (usable ? capacity : 0));

    Model m;
    m.n = usable ? capacity : 1;
    m.slots.resize(static_cast<std::size_t>(m.n));
    std::uint32_t seq = 0;
    double clock = 0.0;

    while (!in.Empty()) {
        const std::uint8_t op = in.U8() % 8;
        const std::uint32_t id = in.Below(8);  // 0 is a valid argument too
        switch (op) {
            case 0:
            case 1: {  // Write
                const int pick = static_cast<int>(in.Below(16));
                int length = pick < 2    ? pick - 1
                             : pick < 14 ? static_cast<int>(in.Below(2500))
                                         : 1024 * static_cast<int>(in.Below(4));
                const int keyframe = static_cast<int>(in.Below(4)) - (in.Bool() ? 1 : 0);
                clock += static_cast<double>(in.Below(4)) * 500.0;  // steps of half a second: ties with s x 1000
                seam.fail = in.U8() == 0x5A;
                seam.asked = false;
                const std::uint32_t s = ++seq;
                std::vector<BYTE> bytes(static_cast<std::size_t>(length > 0 ? length : 0));
                for (int i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = FrameByte(s, i);
                const bool nullData = length == 0 && in.Bool();
                const int got = ring.Write(nullData ? nullptr : bytes.data(), length, keyframe, clock);
                FUZZ_LOG("Write(seq %u, %d bytes, key %d, t %.0f) = %d%s, slot %d\n", s, length, keyframe, clock, got,
                         seam.asked ? (seam.fail ? " [alloc failed]" : " [alloc]") : "", m.write);
                if (!usable || length < 0) {
                    FUZZ_CHECK(got == -1);
                    break;
                }
                const std::size_t w = static_cast<std::size_t>(m.write);
                const int fitted = (length + 63) / 64 * 64;
                int bufsize = m.slots[w].bufsize;
                if (seam.asked && !seam.fail) {
                    bufsize = fitted;
                } else if (seam.asked && bufsize < length) {
                    // Dropped, and nothing else changes: the slot keeps the frame it held.
                    FUZZ_CHECK(got == -1);
                    break;
                }
                // Otherwise a buffer that fits stays, also one larger than wanted when no smaller one is had.
                FUZZ_CHECK(got == 0);
                for (ModelReader& r : m.readers) {
                    if (r.id == 0) continue;
                    if (r.slot == m.write) {
                        if (r.count >= m.n - 1) {
                            r.count = m.n - 1;  // a whole ring behind: the oldest unread frame is lost
                            r.slot = (r.slot + 1) % m.n;
                        } else {
                            r.count += 1;
                        }
                    } else {
                        r.count += 1;
                    }
                }
                m.slots[w] = Frame{s, length, keyframe, clock, bufsize};
                m.write = (m.write + 1) % m.n;
                break;
            }
            case 2: {  // RegisterReader
                const int seconds = static_cast<int>(in.Below(5));
                const int got = ring.RegisterReader(id, seconds);
                FUZZ_LOG("RegisterReader(%u, %d) = %d\n", id, seconds, got);
                if (id == 0) {
                    FUZZ_CHECK(got == 0);
                    break;
                }
                if (m.Find(id) != nullptr) {
                    FUZZ_CHECK(got == 1);
                    break;
                }
                ModelReader* r = m.Find(0);
                if (r == nullptr) {
                    FUZZ_CHECK(got == 0);
                    break;
                }
                r->id = id;
                if (!usable) {
                    FUZZ_CHECK(got == 2);
                    break;
                }
                FUZZ_CHECK(got == (m.Place(*r, m.KeyWalk(seconds)) ? 1 : 2));
                break;
            }
            case 3: {  // FindKeyFrame
                const int seconds = static_cast<int>(in.Below(5));
                const int got = ring.FindKeyFrame(id, seconds);
                FUZZ_LOG("FindKeyFrame(%u, %d) = %d\n", id, seconds, got);
                ModelReader* r = id == 0 ? nullptr : m.Find(id);
                if (r == nullptr) {
                    FUZZ_CHECK(got == 0);
                    break;
                }
                if (usable && m.Place(*r, m.KeyWalk(seconds))) {
                    FUZZ_CHECK(got == 1);
                } else {
                    FUZZ_CHECK(got == -1);
                    r->slot = m.write;
                    r->count = 0;
                }
                break;
            }
            case 4: {  // UnregisterReader (id 0 matches the first free entry and changes nothing)
                const int got = ring.UnregisterReader(id);
                FUZZ_LOG("UnregisterReader(%u) = %d\n", id, got);
                ModelReader* r = m.Find(id);
                FUZZ_CHECK(got == (r != nullptr ? 1 : 0));
                if (r != nullptr) r->id = 0;
                break;
            }
            case 5: {  // PeekFrameTime
                if (id == 0) break;
                double t = -1.0;
                const int got = ring.PeekFrameTime(id, in.Bool() ? &t : nullptr);
                ModelReader* r = m.Find(id);
                const bool waits = usable && r != nullptr && r->count >= 1;
                FUZZ_CHECK(got == (waits ? 1 : 0));
                if (waits && t != -1.0) FUZZ_CHECK(t == m.slots[static_cast<std::size_t>(r->slot)].time);
                break;
            }
            default: {  // Read, into a buffer that may be too short
                if (id == 0) break;
                const int room = in.Bool() ? 4096 : static_cast<int>(in.Below(1200));
                std::vector<BYTE> buffer(static_cast<std::size_t>(room) + 1, 0xEE);
                int key = -7;
                double t = -1.0;
                const int got = ring.Read(id, buffer.data(), room, &key, &t);
                FUZZ_LOG("Read(%u, room %d) = %d, key %d, t %.0f\n", id, room, got, key, t);
                ModelReader* r = m.Find(id);
                if (!usable || r == nullptr || r->count < 1) {
                    FUZZ_CHECK(got == 0);
                    break;
                }
                const Frame& f = m.slots[static_cast<std::size_t>(r->slot)];
                const int want = f.length < room ? f.length : room;
                FUZZ_CHECK(got == want);
                FUZZ_CHECK(key == f.keyframe && t == f.time);
                for (int i = 0; i < got; ++i) FUZZ_CHECK(buffer[static_cast<std::size_t>(i)] == FrameByte(f.seq, i));
                FUZZ_CHECK(buffer[static_cast<std::size_t>(got)] == 0xEE);  // nothing beyond the copy
                r->count -= 1;
                r->slot = (r->slot + 1) % m.n;
                break;
            }
        }
    }
    return 0;
}
