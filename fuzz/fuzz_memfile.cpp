// The memory file's operations, decoded from the input, against a model: the bytes written, the position,
// the logical size and the end flag. Bytes a seek skipped are not compared. Allocations fail where the
// input says so, and a file without a buffer must then refuse everything.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "record/MemFile.h"

namespace {

// Limits where a write may end and how much Grow() may ask for. A seek may still go beyond it;
// writes are then skipped until the position comes back.
constexpr std::int64_t kMaxWriteEnd = 1024 * 1024;  // keeps every growth small

// Armed for a single operation and cleared after it, so a failure can be traced to the step that
// asked for it.
bool g_failNext = false;
// Both hooks use the C heap, as the test frees detached buffers with std::free.
void* FailingAlloc(std::size_t n) { return g_failNext ? nullptr : std::malloc(n); }
void* FailingRealloc(void* p, std::size_t n) { return g_failNext ? nullptr : std::realloc(p, n); }

// The expected state of the file. The position may lie beyond the size after a seek, and it
// outlives the buffer: Lose() leaves pos and pastEnd alone, so they count again once Grow()
// supplies a new buffer.
struct Model {
    bool hasBuffer = true;
    std::int64_t size = 0;
    std::int64_t pos = 0;
    bool pastEnd = false;
    std::vector<std::uint8_t> bytes;  // contents up to the largest size
    std::vector<bool> known;          // written by the run (not skipped by a seek)

    // Grows both vectors together and marks just the bytes written. Storing 2 bytes at 10 in an
    // empty model makes 12 entries, of which 0 to 9 stay unknown, like the gap a seek leaves in
    // the file.
    void Store(std::int64_t at, const std::uint8_t* p, std::size_t n) {
        const std::size_t end = static_cast<std::size_t>(at) + n;
        if (bytes.size() < end) {
            bytes.resize(end);
            known.resize(end, false);
        }
        for (std::size_t i = 0; i < n; ++i) {
            bytes[static_cast<std::size_t>(at) + i] = p[i];
            known[static_cast<std::size_t>(at) + i] = true;
        }
    }
    // Compares only bytes the run has written. Skipped bytes and those beyond the vectors have no
    // defined value and are passed over.
    void Check(std::int64_t at, const std::uint8_t* p, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(at) + i;
            if (k < known.size() && known[k]) FUZZ_CHECK(bytes[k] == p[i]);
        }
    }
    // The buffer is gone with its contents and the size.
    void Lose() {
        hasBuffer = false;
        size = 0;
        bytes.clear();
        known.clear();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFuzzInput in(data, size);
    std::vector<BYTE*> ours;  // supplied or detached buffers the test must free
    Model m;
    // Chooses the start: 0 gives a file without a buffer, 1 a buffer of the file's own, 2 one
    // supplied by the test. A size of 0 leads to the first case whatever was chosen.
    const std::uint8_t start = in.U8() % 3;
    std::uint32_t initial = in.Below(70000);
    BYTE* supplied = nullptr;
    if (start == 0) initial = 0;
    if (start == 2 && initial > 0) {
        supplied = static_cast<BYTE*>(std::malloc(initial));
        // The fill gives the supplied buffer known contents, which the model can compare from the
        // first read on.
        std::memset(supplied, 0x5A, initial);
        ours.push_back(supplied);
    }
    {
        // The file lives in an inner block, so its destructor runs before the buffers in ours are
        // freed.
        CxMemFile f(supplied, initial);
        m.size = initial;
        m.hasBuffer = initial > 0;  // no buffer and no size: an unusable file
        if (supplied != nullptr) {
            m.Store(0, supplied, initial);
        }
        // Bytes of a fresh own buffer are not defined; the size still counts them.
        CxMemFile::SetAllocatorsForTesting(FailingAlloc, FailingRealloc);

        while (!in.Empty()) {
            g_failNext = in.U8() == 0xA5;
            // Read before the operation, because a failed allocation is a valid excuse only where
            // the old capacity was too small.
            const std::int64_t capacityBefore = f.Capacity();
            switch (in.U8() % 12) {
                case 0: {  // Write
                    const std::size_t elem = 1 + in.Below(4);
                    const std::size_t count = in.Below(600);
                    std::vector<std::uint8_t> src = in.Bytes(elem * count);
                    src.resize(elem * count, 0xC3);
                    const std::size_t n = elem * count;
                    // Leaves the switch before the file is called, so file and model both stay as
                    // they were.
                    if (m.pos + static_cast<std::int64_t>(n) > kMaxWriteEnd) break;
                    const std::size_t got = f.Write(src.empty() ? nullptr : src.data(), elem, count);
                    // A write clears the end flag even when it stores nothing, so this stands
                    // before the early exits.
                    m.pastEnd = false;
                    if (!m.hasBuffer || n == 0) {
                        FUZZ_CHECK(got == 0);
                        break;
                    }
                    if (got == 0) {  // only a failed growth may refuse
                        // Both conditions must hold: a failure was armed and the write went past
                        // the old capacity. The failed growth costs the file its whole contents,
                        // not just this write.
                        FUZZ_CHECK(g_failNext && m.pos + static_cast<std::int64_t>(n) > capacityBefore);
                        m.Lose();
                        break;
                    }
                    FUZZ_CHECK(got == count);
                    m.Store(m.pos, src.data(), n);
                    m.pos += static_cast<std::int64_t>(n);
                    if (m.pos > m.size) m.size = m.pos;
                    break;
                }
                case 1: {  // Read
                    const std::size_t elem = 1 + in.Below(4);
                    const std::size_t count = in.Below(600);
                    // The extra byte gives a valid pointer for a read of zero bytes.
                    std::vector<std::uint8_t> dst(elem * count + 1);
                    const std::size_t got = f.Read(dst.data(), elem, count);
                    if (!m.hasBuffer) {
                        FUZZ_CHECK(got == 0);
                        break;
                    }
                    // At or beyond the end even a read of zero bytes sets the end flag.
                    if (m.pos >= m.size) {
                        FUZZ_CHECK(got == 0);
                        m.pastEnd = true;
                        break;
                    }
                    std::int64_t n = static_cast<std::int64_t>(elem * count);
                    // A short read takes the bytes that are left and counts whole elements. With
                    // size 10, position 4 and two elements of 4 bytes, n drops from 8 to 6, the
                    // result is 6 / 4 = 1, and the position still moves to 10.
                    if (m.pos + n > m.size) {
                        n = m.size - m.pos;
                        m.pastEnd = true;
                    }
                    FUZZ_CHECK(got == static_cast<std::size_t>(n) / elem);
                    m.Check(m.pos, dst.data(), static_cast<std::size_t>(n));
                    m.pos += n;
                    break;
                }
                case 2: {  // Seek, anywhere
                    const std::int32_t offset =
                        in.Bool() ? in.I32() : static_cast<std::int32_t>(in.Below(200000)) - 100000;
                    // Origins 0, 1 and 2 are start, current position and end; 3 is invalid and
                    // must be refused without moving the position.
                    const std::int32_t origin = static_cast<std::int32_t>(in.Below(4));
                    const bool ok = f.Seek(offset, origin);
                    // Cleared even when the seek is refused.
                    m.pastEnd = false;
                    if (!m.hasBuffer || origin == 3) {
                        FUZZ_CHECK(!ok);
                        break;
                    }
                    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? m.pos : m.size;
                    std::int64_t p = base + offset;
                    // A target before the start is clamped, not refused: from position 5, an
                    // offset of -100 ends at 0 and reports success.
                    if (p < 0) p = 0;
                    if (p > INT32_MAX) {
                        // Beyond any position: the file may refuse (and stay) or clamp, and says where it is.
                        FUZZ_CHECK(ok ? f.Tell() >= 0 : f.Tell() == m.pos);
                        p = f.Tell();
                    } else {
                        FUZZ_CHECK(ok);
                    }
                    m.pos = p;
                    break;
                }
                case 3: {  // PutC
                    const std::uint8_t c = in.U8();
                    if (m.pos + 1 > kMaxWriteEnd) break;
                    const bool ok = f.PutC(c);
                    m.pastEnd = false;
                    if (!m.hasBuffer) {
                        FUZZ_CHECK(!ok);
                        break;
                    }
                    if (!ok) {
                        // One byte needs growth exactly when the position has reached the old
                        // capacity.
                        FUZZ_CHECK(g_failNext && m.pos >= capacityBefore);
                        m.Lose();
                        break;
                    }
                    m.Store(m.pos, &c, 1);
                    m.pos += 1;
                    if (m.pos > m.size) m.size = m.pos;
                    break;
                }
                case 4: {  // GetC
                    // The value must be the byte as 0 to 255, so that a stored 0xFF cannot be
                    // mistaken for the -1 that marks the end.
                    const std::int32_t c = f.GetC();
                    if (m.hasBuffer && m.pos < m.size) {
                        FUZZ_CHECK(c >= 0 && c <= 255);
                        const std::uint8_t b = static_cast<std::uint8_t>(c);
                        m.Check(m.pos, &b, 1);
                        m.pos += 1;
                    } else {
                        FUZZ_CHECK(c == -1);
                        m.pastEnd = true;
                    }
                    break;
                }
                case 5: {  // GetS
                    // Runs from -2 to 37, which covers limits with no room for text or even for
                    // the terminator.
                    const std::int32_t n = static_cast<std::int32_t>(in.Below(40)) - 2;
                    std::vector<char> dst(n > 0 ? static_cast<std::size_t>(n) : 1, 'x');
                    const char* got = f.GetS(dst.data(), n);
                    std::int64_t stored = 0;
                    bool ended = false;
                    // Replays the call byte by byte on its output: it stops after n - 1 bytes or
                    // after a newline, which is kept. The newline is looked for in dst because the
                    // model may not know that byte.
                    while (stored < n - 1) {
                        if (!m.hasBuffer || m.pos >= m.size) {
                            ended = true;
                            m.pastEnd = true;
                            break;
                        }
                        const std::uint8_t b = static_cast<std::uint8_t>(dst[static_cast<std::size_t>(stored)]);
                        m.Check(m.pos, &b, 1);
                        m.pos += 1;
                        ++stored;
                        if (b == '\n') break;
                    }
                    // Reaching the end gives null, even if some bytes were stored first; the
                    // position has still moved past them.
                    if (ended) {
                        FUZZ_CHECK(got == nullptr);
                    } else if (n >= 1) {
                        // With n = 1 the loop does not run and dst[0] must be the terminator.
                        // Below 1 the result is not checked.
                        FUZZ_CHECK(got == dst.data() && dst[static_cast<std::size_t>(stored)] == '\0');
                    }
                    break;
                }
                case 6: {  // Grow
                    // Growing changes the capacity only, so the model's size and position stay and
                    // are compared after the switch.
                    const std::uint32_t needed = in.Below(static_cast<std::uint32_t>(kMaxWriteEnd));
                    const bool ok = f.Grow(needed);
                    if (needed > capacityBefore && g_failNext) {
                        FUZZ_CHECK(!ok);
                        m.Lose();
                    } else if (needed > capacityBefore) {
                        FUZZ_CHECK(ok);
                        m.hasBuffer = true;  // growth gives a file without buffer a fresh one
                    } else {
                        // Without need for growth the answer just tells whether there is a buffer.
                        FUZZ_CHECK(ok == m.hasBuffer);
                    }
                    break;
                }
                case 7: {  // GetBuffer: detached buffers become the test's to free
                    const bool detach = in.Bool();
                    BYTE* p = f.GetBuffer(detach);
                    FUZZ_CHECK((p != nullptr) == m.hasBuffer);
                    if (p != nullptr) {
                        m.Check(0, p, static_cast<std::size_t>(m.size));
                        if (detach) {
                            // The same buffer can be handed out more than once, and a supplied one
                            // is listed from the start. Listing it twice would free it twice.
                            bool known = false;
                            for (BYTE* q : ours) known = known || q == p;
                            if (!known) ours.push_back(p);
                        }
                    }
                    break;
                }
                case 8:
                    // Closing lets go of any buffer (only an owned one is freed) and forgets the size, so
                    // that a later growth reports no bytes of the buffer let go.
                    FUZZ_CHECK(f.Close());
                    if (m.hasBuffer) m.Lose();
                    break;
                case 9:
                    FUZZ_CHECK(f.Flush() == m.hasBuffer);
                    FUZZ_CHECK(!f.Unsupported(in.U32(), in.U32()));
                    break;
                // Two of the twelve values do nothing; the state is compared all the same.
                default: break;
            }
            g_failNext = false;
            // After every operation the observable state matches the model.
            FUZZ_CHECK(f.Tell() == (m.hasBuffer ? m.pos : -1));
            // Without a buffer the file reports -1 for position, size and error, and the end flag
            // is set.
            FUZZ_CHECK(f.Size() == (m.hasBuffer ? m.size : -1));
            FUZZ_CHECK(f.Eof() == (m.hasBuffer ? m.pastEnd : true));
            // A position beyond the size is an error state, one exactly at the size is not: a seek
            // to 100 in a file of 10 bytes gives 1, a seek to 10 gives 0.
            FUZZ_CHECK(f.Error() == (m.hasBuffer ? (m.pos > m.size ? 1 : 0) : -1));
        }
        // The hooks belong to the class, not to this file object, so they are taken back before
        // the run ends.
        CxMemFile::SetAllocatorsForTesting(nullptr, nullptr);
        // The file frees only what it owns; ours is freed below.
        BYTE* last = f.GetBuffer(false);
        // A buffer the file does not own must be on the test's list, otherwise nobody would free
        // it.
        if (last != nullptr && !f.OwnsData()) {
            bool known = false;
            for (BYTE* q : ours) known = known || q == last;
            FUZZ_CHECK(known);
        }
    }
    for (BYTE* p : ours) std::free(p);
    return 0;
}
