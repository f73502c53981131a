#include "record/MemFile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/Time.h"

namespace {

constexpr std::uint32_t kGrowStep = 0x10000;  // growth goes in 64 KiB steps
constexpr std::uint32_t kStepMask = 0xFFFF0000u;
constexpr std::uint32_t kAllocRetryMs = 10;
constexpr std::int64_t kMaxPos = std::numeric_limits<std::int32_t>::max();

std::atomic<CxMemFile::AllocFn> g_alloc{nullptr};
std::atomic<CxMemFile::ReallocFn> g_realloc{nullptr};

void* Allocate(std::size_t n) {
    const CxMemFile::AllocFn fn = g_alloc.load();
    return fn != nullptr ? fn(n) : std::malloc(n);
}

// A zeroed block: calloc takes fresh pages from the system as they are, so that the part of a large buffer
// that is never written costs no resident memory.
void* AllocateZeroed(std::size_t n) {
    const CxMemFile::AllocFn fn = g_alloc.load();
    if (fn == nullptr) return std::calloc(1, n);
    void* p = fn(n);
    if (p != nullptr) std::memset(p, 0, n);
    return p;
}

void* Reallocate(void* p, std::size_t n) {
    const CxMemFile::ReallocFn fn = g_realloc.load();
    return fn != nullptr ? fn(p, n) : std::realloc(p, n);
}

// Room for needed bytes: rounded down to 64 KiB, plus 64 KiB. 0 when that does not fit a position.
std::uint32_t RoundedCapacity(std::uint32_t needed) {
    const std::uint64_t room = static_cast<std::uint64_t>(needed & kStepMask) + kGrowStep;
    return room > static_cast<std::uint64_t>(kMaxPos) ? 0 : static_cast<std::uint32_t>(room);
}

// size * count, or SIZE_MAX when the product does not fit.
std::size_t ByteCount(std::size_t size, std::size_t count) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        return std::numeric_limits<std::size_t>::max();
    }
    return size * count;
}

}  // namespace

CxMemFile::CxMemFile(BYTE* buffer, std::uint32_t size)
    : m_data(buffer), m_size(0), m_owns_data(false), m_pos(0), m_capacity(0), m_past_end(false) {
    if (buffer != nullptr || size == 0) {
        // A caller's buffer larger than any position is taken only as far as positions reach.
        const std::int32_t usable = size > static_cast<std::uint32_t>(kMaxPos) ? static_cast<std::int32_t>(kMaxPos)
                                                                               : static_cast<std::int32_t>(size);
        m_owns_data = buffer == nullptr;
        m_size = m_capacity = usable;
        return;
    }
    const std::uint32_t room = RoundedCapacity(size);
    if (room == 0) {
        return;  // no allocation could ever serve it: stay without a buffer rather than retry forever
    }
    // Memory may be short for a moment while other recordings run; the task cannot work without it.
    // The reported size covers bytes never written: they are allocated zeroed, so that they are defined.
    void* p = AllocateZeroed(room);
    while (p == nullptr) {
        vx::SleepMs(kAllocRetryMs);
        p = AllocateZeroed(room);
    }
    m_data = static_cast<BYTE*>(p);
    m_owns_data = true;
    m_size = m_capacity = static_cast<std::int32_t>(size);
}

CxMemFile::~CxMemFile() {
    if (m_data != nullptr && m_owns_data) {
        std::free(m_data);
    }
}

void CxMemFile::SetAllocatorsForTesting(AllocFn alloc, ReallocFn realloc_fn) {
    g_alloc.store(alloc);
    g_realloc.store(realloc_fn);
}

bool CxMemFile::Close() {
    if (m_data != nullptr && m_owns_data) {
        std::free(m_data);
    }
    // A buffer we do not own is let go as well: a closed file must not keep writing into it, and a later
    // Grow must not report its bytes as the contents of the new buffer.
    if (m_data != nullptr) {
        m_size = 0;
    }
    m_data = nullptr;
    return true;
}

std::size_t CxMemFile::Read(void* dst, std::size_t size, std::size_t count) {
    if (dst == nullptr || m_data == nullptr) {
        return 0;
    }
    if (m_pos >= m_size) {
        m_past_end = true;
        return 0;
    }
    std::size_t n = ByteCount(size, count);
    if (n == 0) {
        return 0;
    }
    const std::size_t left = static_cast<std::size_t>(m_size - m_pos);
    if (n > left) {
        n = left;
        m_past_end = true;
    }
    std::memcpy(dst, m_data + m_pos, n);
    m_pos += static_cast<std::int32_t>(n);
    return n / size;
}

std::size_t CxMemFile::Write(const void* src, std::size_t size, std::size_t count) {
    m_past_end = false;
    if (m_data == nullptr || src == nullptr) {
        return 0;
    }
    const std::size_t n = ByteCount(size, count);
    if (n == 0) {
        return 0;
    }
    // The end position must stay a valid position.
    if (n > static_cast<std::size_t>(kMaxPos - m_pos)) {
        return 0;
    }
    const std::int32_t end = m_pos + static_cast<std::int32_t>(n);
    if (end > m_capacity && !Grow(static_cast<std::uint32_t>(end))) {
        return 0;
    }
    if (m_pos > m_size) {
        // Bytes skipped by a seek past the end read back as zero.
        std::memset(m_data + m_size, 0, static_cast<std::size_t>(m_pos - m_size));
    }
    std::memcpy(m_data + m_pos, src, n);
    m_pos = end;
    if (m_pos > m_size) {
        m_size = m_pos;
    }
    return count;
}

bool CxMemFile::Seek(std::int32_t offset, std::int32_t origin) {
    m_past_end = false;
    if (m_data == nullptr) {
        return false;
    }
    std::int64_t base = 0;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = m_pos; break;
        case 2: base = m_size; break;
        default: return false;
    }
    std::int64_t pos = base + offset;
    if (pos < 0) {
        pos = 0;
    }
    if (pos > kMaxPos) {
        return false;  // not representable as a position; the position stays
    }
    m_pos = static_cast<std::int32_t>(pos);
    return true;
}

std::int32_t CxMemFile::Tell() { return m_data != nullptr ? m_pos : -1; }

std::int32_t CxMemFile::Size() { return m_data != nullptr ? m_size : -1; }

bool CxMemFile::Flush() { return m_data != nullptr; }

bool CxMemFile::Eof() { return m_data != nullptr ? m_past_end : true; }

std::int32_t CxMemFile::Error() {
    if (m_data == nullptr) {
        return -1;
    }
    return m_pos > m_size ? 1 : 0;
}

bool CxMemFile::PutC(unsigned char c) { return Write(&c, 1, 1) == 1; }

std::int32_t CxMemFile::GetC() {
    if (m_data != nullptr && m_pos < m_size) {
        return m_data[m_pos++];
    }
    m_past_end = true;
    return -1;
}

char* CxMemFile::GetS(char* dst, std::int32_t n) {
    if (dst == nullptr) {
        return nullptr;
    }
    std::int32_t stored = 0;
    while (stored < n - 1) {
        const std::int32_t c = GetC();
        if (c == -1) {
            return nullptr;
        }
        dst[stored++] = static_cast<char>(static_cast<unsigned char>(c));
        if (c == '\n') {
            break;
        }
    }
    if (n >= 1) {
        dst[stored] = '\0';
    }
    return dst;
}

bool CxMemFile::Unsupported(std::uint32_t, std::uint32_t) { return false; }

BYTE* CxMemFile::GetBuffer(bool detach) {
    if (detach) {
        m_owns_data = false;
    }
    return m_data;
}

bool CxMemFile::Grow(std::uint32_t needed) {
    if (needed > static_cast<std::uint32_t>(m_capacity)) {
        const std::uint32_t room = RoundedCapacity(needed);
        if (room == 0) {
            return false;  // beyond any position: refused, the contents stay
        }
        if (m_data != nullptr && !m_owns_data) {
            // Someone else's memory (supplied or detached) is never reallocated: copy it into our own.
            void* p = Allocate(room);
            if (p == nullptr) {
                m_data = nullptr;
                m_size = 0;
                return false;
            }
            std::memcpy(p, m_data, static_cast<std::size_t>(m_size));
            m_data = static_cast<BYTE*>(p);
        } else {
            void* p = Reallocate(m_data, room);
            if (p == nullptr) {
                std::free(m_data);  // realloc kept the old block; the contents are given up
                m_data = nullptr;
                m_size = 0;
                return false;
            }
            m_data = static_cast<BYTE*>(p);
        }
        m_capacity = static_cast<std::int32_t>(room);
        m_owns_data = true;
    }
    return m_data != nullptr;
}
