/*
 * Drives CxMemFile, a file kept in one growable memory block, and checks position, size, end flag
 * and buffer ownership after each operation. The fixture swaps the class's allocators for counting
 * ones before a test and withdraws them after it, so a test can see when memory is requested and
 * make a request fail. Both hooks and their counters are shared by the whole process, and SetUp
 * has to reset them before a file is constructed. The later tests follow a buffer that changes
 * hands: detached to the caller, lent by the caller, or lost when growth fails.
 */
#include "record/MemFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t kTaskRoom = 0x200000;

// Allocation seam: counts calls, remembers sizes, fails the first g_fail_allocs calls and every
// reallocation while g_fail_realloc is set.
int g_alloc_calls = 0;
int g_fail_allocs = 0;
std::vector<std::size_t> g_alloc_sizes;
std::vector<std::size_t> g_realloc_sizes;
bool g_fail_realloc = false;

// The size is logged before the decision to fail, so refused attempts count in g_alloc_sizes as
// well. Blocks come from malloc, which is why tests may release a detached buffer with std::free.
void* CountingAlloc(std::size_t n) {
    ++g_alloc_calls;
    g_alloc_sizes.push_back(n);
    if (g_fail_allocs > 0) {
        --g_fail_allocs;
        return nullptr;
    }
    return std::malloc(n);
}

// A simulated failure leaves p untouched, as a real realloc does, so the old block still has to be
// released by whoever holds it.
void* CountingRealloc(void* p, std::size_t n) {
    g_realloc_sizes.push_back(n);
    return g_fail_realloc ? nullptr : std::realloc(p, n);
}

class MemFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_alloc_calls = 0;
        g_fail_allocs = 0;
        g_alloc_sizes.clear();
        g_realloc_sizes.clear();
        g_fail_realloc = false;
        CxMemFile::SetAllocatorsForTesting(CountingAlloc, CountingRealloc);
    }
    // The allocators belong to the class and not to one file, so they would otherwise stay in
    // force beyond the test.
    void TearDown() override { CxMemFile::SetAllocatorsForTesting(nullptr, nullptr); }
};

// A file holding exactly text.
CxMemFile& Fill(CxMemFile& f, const char* text) {
    // A new file already reports its requested size, so the size check holds only when text is at
    // least that long. The position is left at the end, and callers seek before they read.
    const std::size_t n = std::strlen(text);
    EXPECT_EQ(f.Write(text, 1, n), n);
    EXPECT_EQ(f.Size(), static_cast<std::int32_t>(n));
    return f;
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps the low byte, so seed 3 gives 3, 10, 17 and so on. Neighbouring bytes
        // differ, which makes contents shifted by one byte fail the comparison.
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return v;
}

TEST_F(MemFileTest, TaskConstructionAllocatesRoundedRoomAndReportsRequestedSize) {
    CxMemFile f(nullptr, kTaskRoom);
    ASSERT_EQ(g_alloc_sizes.size(), 1u);
    // The request of 0x200000 is a multiple of the 0x10000 step and still gains one step, giving
    // 0x210000. Capacity and size report the requested figure, not the larger block.
    EXPECT_EQ(g_alloc_sizes[0], 0x210000u);
    EXPECT_EQ(f.Capacity(), static_cast<std::int32_t>(kTaskRoom));
    EXPECT_EQ(f.Size(), static_cast<std::int32_t>(kTaskRoom));
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_TRUE(f.OwnsData());
    EXPECT_FALSE(f.Eof());
    // The reported but unwritten bytes read back defined.
    std::uint8_t b[4] = {1, 1, 1, 1};
    EXPECT_EQ(f.Read(b, 1, 4), 4u);
    EXPECT_EQ(std::memcmp(b, "\0\0\0\0", 4), 0);
}

TEST_F(MemFileTest, InitialAllocationIsRetriedUntilItSucceeds) {
    // Two refusals and one success make the three calls expected below. The constructor itself
    // repeats the request, so the file is usable as soon as it exists.
    g_fail_allocs = 2;
    CxMemFile f(nullptr, 100);
    EXPECT_EQ(g_alloc_calls, 3);
    EXPECT_NE(f.GetBuffer(false), nullptr);
    EXPECT_EQ(f.Write("abc", 1, 3), 3u);
}

TEST_F(MemFileTest, NoBufferRefusesEverything) {
    CxMemFile none;
    CxMemFile closed(nullptr, 64);
    ASSERT_EQ(closed.Write("xy", 1, 2), 2u);
    EXPECT_TRUE(closed.Close());
    EXPECT_TRUE(closed.Close());  // closing twice is harmless
    // A file that never had a buffer and one that was closed must answer alike, even though the
    // second held two bytes before. The 'q' in buf shows that a refused GetS leaves the caller's
    // memory as it was.
    for (CxMemFile* f : {&none, &closed}) {
        char buf[8] = {'q', 'q'};
        EXPECT_EQ(f->Write("abc", 1, 3), 0u);
        EXPECT_EQ(f->Read(buf, 1, 1), 0u);
        EXPECT_FALSE(f->Seek(0, 0));
        EXPECT_EQ(f->Tell(), -1);
        EXPECT_EQ(f->Size(), -1);
        EXPECT_FALSE(f->Flush());
        EXPECT_TRUE(f->Eof());
        EXPECT_EQ(f->Error(), -1);
        EXPECT_FALSE(f->PutC('a'));
        EXPECT_EQ(f->GetC(), -1);
        EXPECT_EQ(f->GetS(buf, 8), nullptr);
        EXPECT_EQ(buf[0], 'q');
        EXPECT_FALSE(f->Unsupported(1, 2));
        EXPECT_EQ(f->GetBuffer(false), nullptr);
    }
}

TEST_F(MemFileTest, WriteRefusesEmptyNullAndOverflowingRequests) {
    CxMemFile f(nullptr, 16);
    const char src[4] = {'a', 'b', 'c', 'd'};
    struct Case {
        const void* src;
        std::size_t size, count;
    } cases[] = {
        {src, 0, 4},           {src, 4, 0},
        {nullptr, 1, 4},       {src, std::numeric_limits<std::size_t>::max(), 2},  // size*count does not fit
        {src, 1, 0x80000000u},                                                     // beyond any position
    };
    // The cases share one file, so a position still at 0 after each shows that no refused request
    // moved it. The valid write afterwards then ends at 4.
    for (const Case& c : cases) {
        EXPECT_EQ(f.Write(c.src, c.size, c.count), 0u) << c.size << "x" << c.count;
        EXPECT_EQ(f.Tell(), 0);
    }
    EXPECT_EQ(f.Write(src, 2, 2), 2u);  // the count, not the bytes
    EXPECT_EQ(f.Tell(), 4);
}

TEST_F(MemFileTest, ReadCopiesAPartialElementButCountsWholeOnes) {
    CxMemFile f(nullptr, 10);
    Fill(f, "0123456789");
    ASSERT_TRUE(f.Seek(4, 0));
    char dst[40];
    std::memset(dst, '.', sizeof dst);
    // Six bytes remain behind position 4. One whole element of four is counted, but the two bytes
    // of the next are copied too and the position moves to 10. The dot behind them shows that
    // nothing more was written.
    EXPECT_EQ(f.Read(dst, 4, 10), 1u);
    EXPECT_EQ(std::memcmp(dst, "456789.", 7), 0);
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Tell(), 10);
    EXPECT_EQ(f.Read(dst, 1, 1), 0u);
    EXPECT_TRUE(f.Eof());
    // Writing clears the end flag.
    EXPECT_EQ(f.Write("x", 1, 1), 1u);
    EXPECT_FALSE(f.Eof());
}

TEST_F(MemFileTest, SeekOrigins) {
    // Origin 0 counts from the start, 1 from the position and 2 from the end. A target below zero
    // becomes 0, as 3 - 9 does, while one past the end is kept, as 10 + 100 = 110 is. An unknown
    // origin or a sum that does not fit 32 bits fails and leaves the position at 3.
    struct Case {
        std::int32_t start, offset, origin;
        bool ok;
        std::int32_t pos;
    } cases[] = {
        {3, -5, 0, true, 0},
        {3, 4, 0, true, 4},
        {3, 2, 1, true, 5},
        {3, -9, 1, true, 0},
        {3, -2, 2, true, 8},
        {3, 100, 2, true, 110},
        {3, 0, 3, false, 3},
        {3, 0, -1, false, 3},
        {3, std::numeric_limits<std::int32_t>::max(), 1, false, 3},  // not representable
    };
    for (const Case& c : cases) {
        CxMemFile f(nullptr, 10);
        Fill(f, "0123456789");
        ASSERT_TRUE(f.Seek(c.start, 0));
        EXPECT_EQ(f.Seek(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
        EXPECT_EQ(f.Tell(), c.pos) << c.offset << "/" << c.origin;
    }
}

TEST_F(MemFileTest, PositionBeyondTheEnd) {
    CxMemFile f(nullptr, 10);
    Fill(f, "0123456789");
    ASSERT_TRUE(f.Seek(100, 2));
    EXPECT_EQ(f.Tell(), 110);
    // Error gives 1 while the position lies beyond the size, here 110 against 10. It returns to 0
    // once the write below has brought both to 111.
    EXPECT_EQ(f.Error(), 1);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_TRUE(f.Eof());
    EXPECT_TRUE(f.Seek(0, 1));
    EXPECT_FALSE(f.Eof());  // seeking clears the end flag
    // Writing there extends the file; the skipped bytes read back as zero.
    EXPECT_TRUE(f.PutC('z'));
    EXPECT_EQ(f.Size(), 111);
    EXPECT_EQ(f.Error(), 0);
    std::vector<std::uint8_t> all(111);
    ASSERT_TRUE(f.Seek(0, 0));
    EXPECT_EQ(f.Read(all.data(), 1, all.size()), all.size());
    EXPECT_EQ(std::memcmp(all.data(), "0123456789", 10), 0);
    for (std::size_t i = 10; i < 110; ++i) {
        ASSERT_EQ(all[i], 0) << i;
    }
    EXPECT_EQ(all[110], 'z');
}

// The new room is the needed size rounded down to a multiple of 0x10000, plus 0x10000. So 0x1FFFF
// gives 0x10000 + 0x10000 = 0x20000, while 0x20000 gives 0x30000. The rule applies only when the
// need exceeds the capacity.
TEST_F(MemFileTest, GrowRoundsDownToStepsPlusOneStep) {
    struct Case {
        std::uint32_t capacity, needed;
        std::int32_t expected;
    } cases[] = {
        {kTaskRoom, kTaskRoom + 264, 0x210000},  // just past the 2 MiB mark
        {0x10000, 0x20000, 0x30000},             // an exact multiple still gains a step
        {0x10000, 0x1FFFF, 0x20000},
        {0x10000, 0x10000, 0x10000},  // enough room: nothing changes
        {0x10000, 5, 0x10000},
    };
    for (const Case& c : cases) {
        CxMemFile f(nullptr, c.capacity);
        ASSERT_TRUE(f.Grow(c.needed));
        EXPECT_EQ(f.Capacity(), c.expected) << std::hex << c.needed;
        EXPECT_EQ(f.Size(), static_cast<std::int32_t>(c.capacity));  // growth alone writes nothing
    }
    CxMemFile f(nullptr, 0x10000);
    // One more step would make this 0x80000000, one above the largest signed 32-bit position. The
    // refusal comes before any reallocation, so unlike a failed one it does not cost the buffer.
    EXPECT_FALSE(f.Grow(0x7FFF0000u));       // room beyond any position is refused ...
    EXPECT_NE(f.GetBuffer(false), nullptr);  // ... and the contents stay
}

TEST_F(MemFileTest, ChunkAcrossTheTwoMiBMarkGrowsOnceAndKeepsTheContents) {
    CxMemFile f(nullptr, kTaskRoom);
    ASSERT_TRUE(f.Seek(0, 0));
    // The head ends 100 bytes before the mark and the chunk has 364, so it crosses by 264 bytes.
    // The contents must survive on both sides of the move.
    const std::vector<std::uint8_t> head = Pattern(kTaskRoom - 100, 3);
    const std::vector<std::uint8_t> chunk = Pattern(364, 91);
    ASSERT_EQ(f.Write(head.data(), 1, head.size()), head.size());
    EXPECT_TRUE(g_realloc_sizes.empty());
    ASSERT_EQ(f.Write(chunk.data(), 1, chunk.size()), chunk.size());
    EXPECT_EQ(f.Tell(), static_cast<std::int32_t>(kTaskRoom + 264));
    EXPECT_EQ(f.Capacity(), 0x210000);
    ASSERT_EQ(g_realloc_sizes.size(), 1u);
    EXPECT_EQ(g_realloc_sizes[0], 0x210000u);
    const BYTE* p = f.GetBuffer(false);
    EXPECT_EQ(std::memcmp(p, head.data(), head.size()), 0);
    EXPECT_EQ(std::memcmp(p + head.size(), chunk.data(), chunk.size()), 0);
    // Rewinding reuses the room: the next round does not reallocate.
    ASSERT_TRUE(f.Seek(0, 0));
    ASSERT_EQ(f.Write(head.data(), 1, head.size()), head.size());
    ASSERT_EQ(f.Write(chunk.data(), 1, chunk.size()), chunk.size());
    EXPECT_EQ(g_realloc_sizes.size(), 1u);
}

TEST_F(MemFileTest, FailedGrowthDropsTheBufferWithoutLeaking) {
    CxMemFile f(nullptr, 0x10000);
    ASSERT_EQ(f.Write("abc", 1, 3), 3u);
    g_fail_realloc = true;
    // The position equals the capacity, so writing a single byte needs 0x10001 bytes and forces
    // the reallocation that is set to fail. Afterwards the file behaves like one without a buffer.
    ASSERT_TRUE(f.Seek(0x10000, 0));
    EXPECT_FALSE(f.PutC('x'));
    EXPECT_EQ(f.GetBuffer(false), nullptr);
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.Write("abc", 1, 3), 0u);
}

TEST_F(MemFileTest, GetSReadsLines) {
    CxMemFile f(nullptr, 5);
    Fill(f, "ab\ncd");
    ASSERT_TRUE(f.Seek(0, 0));
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // A length of 5 leaves room for four characters and the terminator, but the newline ends the
    // line after three and is stored with it.
    EXPECT_EQ(f.GetS(buf, 5), buf);
    EXPECT_EQ(std::memcmp(buf, "ab\n\0", 4), 0);
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(f.GetS(buf, 5), nullptr);         // met the end after c, d
    EXPECT_EQ(std::memcmp(buf, "cd##", 4), 0);  // stored bytes stay, no terminator

    // A full buffer stops before the newline; n of 1 stores only the terminator, n of 0 stores nothing.
    ASSERT_TRUE(f.Seek(0, 0));
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(f.GetS(buf, 3), buf);
    EXPECT_EQ(std::memcmp(buf, "ab\0", 3), 0);
    EXPECT_EQ(f.GetC(), '\n');
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(f.GetS(buf, 1), buf);
    EXPECT_EQ(buf[0], '\0');
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(f.GetS(buf, 0), buf);
    EXPECT_EQ(buf[0], '#');
    // Only the newline taken by GetC moved the position from 2 to 3. The calls with lengths 1 and
    // 0 consumed nothing.
    EXPECT_EQ(f.Tell(), 3);
    EXPECT_EQ(f.GetS(nullptr, 4), nullptr);
}

TEST_F(MemFileTest, DetachedBufferOutlivesTheFileAndIsNeverReallocatedUnderTheCaller) {
    BYTE* taken = nullptr;
    {
        CxMemFile f(nullptr, 0x10000);
        ASSERT_EQ(f.Write("keep", 1, 4), 4u);
        // Passing true hands the block to the caller, who must free it. The file goes on using the
        // same block until it has to grow.
        taken = f.GetBuffer(true);
        EXPECT_FALSE(f.OwnsData());
        // Growth after the hand-over moves the contents into memory of the file's own.
        ASSERT_TRUE(f.Seek(0, 2));
        ASSERT_TRUE(f.Grow(0x20000));
        EXPECT_TRUE(f.OwnsData());
        EXPECT_NE(f.GetBuffer(false), taken);
        EXPECT_EQ(std::memcmp(f.GetBuffer(false), "keep", 4), 0);
    }
    EXPECT_EQ(std::memcmp(taken, "keep", 4), 0);
    // The file has been destroyed by now, so this is the only release of the block.
    std::free(taken);
}

TEST_F(MemFileTest, CloseAfterDetachLetsGoWithoutFreeing) {
    CxMemFile f(nullptr, 64);
    ASSERT_EQ(f.Write("abc", 1, 3), 3u);
    BYTE* taken = f.GetBuffer(true);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.Write("zzz", 1, 3), 0u);
    EXPECT_EQ(std::memcmp(taken, "abc", 3), 0);
    std::free(taken);
}

TEST_F(MemFileTest, GrowthAfterClosingACallersBufferHoldsNoOldContents) {
    BYTE mine[100] = {};
    CxMemFile f(mine, 100);
    EXPECT_TRUE(f.Close());
    // A closed file can be brought back by growing it. Its size must restart at 0, because the 100
    // bytes counted before were in the caller's array and are not in the new block.
    ASSERT_TRUE(f.Grow(200));
    EXPECT_EQ(f.Size(), 0);
    ASSERT_TRUE(f.Seek(0, 0));
    BYTE got[100];
    EXPECT_EQ(f.Read(got, 1, 100), 0u);
}

TEST_F(MemFileTest, CallerBufferIsUsedInPlaceAndLeftAloneOnGrowth) {
    BYTE mine[8] = {'h', 'e', 'l', 'l', 'o', '!', '!', '!'};
    {
        CxMemFile f(mine, 8);
        EXPECT_FALSE(f.OwnsData());
        EXPECT_EQ(f.Size(), 8);
        char got[5];
        EXPECT_EQ(f.Read(got, 1, 5), 5u);
        EXPECT_EQ(std::memcmp(got, "hello", 5), 0);
        // The read left the position at 5, so this write goes straight into the caller's array at
        // index 5.
        ASSERT_EQ(f.Write("?", 1, 1), 1u);
        EXPECT_EQ(mine[5], '?');
        // Past the caller's room: the file continues in its own memory.
        ASSERT_TRUE(f.Seek(0, 2));
        ASSERT_EQ(f.Write("more", 1, 4), 4u);
        EXPECT_TRUE(f.OwnsData());
        // The eight bytes of the caller's array are copied first and the four new ones follow,
        // twelve in all.
        EXPECT_EQ(std::memcmp(f.GetBuffer(false), "hello?!!more", 12), 0);
        EXPECT_EQ(mine[6], '!');
    }  // frees only its own copy; a free of the caller's array would be caught by the sanitizer
    EXPECT_EQ(std::memcmp(mine, "hello?!!", 8), 0);
}

}  // namespace
