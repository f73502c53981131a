// A growable file held in memory behind the abstract byte-stream interface CxFile.
//
// The record task collects frame chunks in one of these and writes them to the real file in large
// pieces. The class has no lock: its owner serialises every call (the record task holds its lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Types.h"

// Abstract byte stream. The virtual operations keep this order; PutC is the only one with a body here.
class CxFile {
public:
    CxFile() = default;
    CxFile(const CxFile&) = delete;
    CxFile& operator=(const CxFile&) = delete;
    virtual ~CxFile() {}

    virtual bool Close() = 0;
    // Reads up to size*count bytes; returns the number of whole elements read.
    virtual std::size_t Read(void* dst, std::size_t size, std::size_t count) = 0;
    // Writes size*count bytes; returns count on success, 0 on failure.
    virtual std::size_t Write(const void* src, std::size_t size, std::size_t count) = 0;
    // origin 0: from the start, 1: from the current position, 2: from the end.
    virtual bool Seek(std::int32_t offset, std::int32_t origin) = 0;
    virtual std::int32_t Tell() = 0;
    virtual std::int32_t Size() = 0;
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual std::int32_t Error() = 0;
    virtual bool PutC(unsigned char c) { return Write(&c, 1, 1) == 1; }
    // The next byte (0..255), or -1 at the end.
    virtual std::int32_t GetC() = 0;
    // Reads a line of at most n-1 bytes (keeping its newline) and terminates it; null at the end.
    virtual char* GetS(char* dst, std::int32_t n) = 0;
    virtual bool Unsupported(std::uint32_t a, std::uint32_t b) = 0;
};

// The memory file. Invariants while a buffer exists: the allocation holds at least m_capacity bytes,
// and m_size <= m_capacity. m_pos may lie beyond m_size (after a Seek); a Write there grows the buffer
// and leaves the gap's bytes unspecified.
//
// Memory comes from std::malloc/std::realloc and is released with std::free. A buffer taken over with
// GetBuffer(true) belongs to the caller, who frees it with std::free.
class CxMemFile : public CxFile {
public:
    // With a buffer (not owned, used in place as the contents) or with size 0: m_size = m_capacity = size.
    // Without a buffer and size > 0: allocates room for size bytes (64 KiB steps), retrying every 10 ms
    // until the allocation succeeds; Size() then reports size although nothing was written.
    explicit CxMemFile(BYTE* buffer = nullptr, std::uint32_t size = 0);
    ~CxMemFile() override;

    bool Close() override;
    std::size_t Read(void* dst, std::size_t size, std::size_t count) override;
    std::size_t Write(const void* src, std::size_t size, std::size_t count) override;
    bool Seek(std::int32_t offset, std::int32_t origin) override;
    std::int32_t Tell() override;
    std::int32_t Size() override;
    bool Flush() override;
    bool Eof() override;
    std::int32_t Error() override;
    bool PutC(unsigned char c) override;
    std::int32_t GetC() override;
    char* GetS(char* dst, std::int32_t n) override;
    bool Unsupported(std::uint32_t a, std::uint32_t b) override;

    // The buffer (null when there is none). detach = true hands it to the caller (free with std::free);
    // the file keeps using it but no longer frees it.
    BYTE* GetBuffer(bool detach);
    // Makes room for needed bytes: capacity becomes needed rounded down to 64 KiB plus 64 KiB.
    // Returns whether a buffer exists afterwards; a failed reallocation drops the contents.
    bool Grow(std::uint32_t needed);

    // Test seam: replaces std::malloc / std::realloc (memory is still released with std::free).
    // nullptr restores the standard functions. Not for use while other threads allocate through this class.
    using AllocFn = void* (*)(std::size_t);
    using ReallocFn = void* (*)(void*, std::size_t);
    static void SetAllocatorsForTesting(AllocFn alloc, ReallocFn realloc_fn);

    // Room recorded for the buffer, and whether the file frees it (for inspection).
    std::int32_t Capacity() const { return m_capacity; }
    bool OwnsData() const { return m_owns_data; }

private:
    BYTE* m_data;             // the buffer; null when there is none
    std::int32_t m_size;      // largest position reached by writing (or the size given at construction)
    bool m_owns_data;         // the buffer is freed by Close and by the destructor
    std::int32_t m_pos;       // current position
    std::int32_t m_capacity;  // room recorded for the buffer; writing beyond it grows the buffer
    bool m_past_end;          // a read ran into the end; cleared by Write, Seek and PutC
};
