// Construction, destruction and the writer's side of the ring buffer.
#include "ringbuffer/RingBuffer.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "trace/debug_util.h"

CRingBuffer::CRingBuffer(int nMaxCount) {
    // The reader entries start free with nMinCount 1 (their member initialisers).
    if (nMaxCount < 1) {
        VX_TRACE("CRingBuffer::CRingBuffer", this, "CRingBuffer::CRingBuffer(): bad capacity=%d\n", nMaxCount);
        return;  // unusable: no slots, m_nMaxCount 0
    }
    vx::CAutoLock lock(m_cs);
    InitRing(nMaxCount);
}

CRingBuffer::~CRingBuffer() {
    vx::CAutoLock lock(m_cs);
    FreeRing();
}

void CRingBuffer::InitRing(int nMaxCount) {
    const auto count = static_cast<std::size_t>(nMaxCount);
    m_pItems.reset(new (std::nothrow) RING_BUFFER_ITEM[count]);
    if (!m_pItems) {
        VX_TRACE("CRingBuffer::InitRing", this, "CRingBuffer::InitRing(): new slots failed, capacity=%d\n", nMaxCount);
        m_nMaxCount = 0;
        m_pWrite = nullptr;
        return;
    }
    m_nMaxCount = nMaxCount;
    RING_BUFFER_ITEM* items = m_pItems.get();
    for (std::size_t k = 0; k < count; ++k) {
        items[k].next = &items[(k + 1) % count];
        items[k].prev = &items[(k + count - 1) % count];
    }
    m_pWrite = items;
    for (RING_BUFFER_READER& entry : m_ReaderList) {
        entry.pRead = items;
        entry.nReadCount = 0;
    }
}

void CRingBuffer::FreeRing() {
    if (!m_pItems) return;
    RING_BUFFER_ITEM* first = m_pItems.get();
    RING_BUFFER_ITEM* item = first;
    do {
        item->data.reset();
        item = item->next;
    } while (item != first);
    m_nHeldBytes = 0;
    m_pItems.reset();
    m_pWrite = nullptr;
    for (RING_BUFFER_READER& entry : m_ReaderList) entry.pRead = nullptr;
}

void CRingBuffer::SetSlotAllocFailForTesting(SlotAllocFailFn fn, void* context) {
    vx::CAutoLock lock(m_cs);
    m_pfnAllocFail = fn;
    m_pAllocFailContext = context;
}

int CRingBuffer::Write(const BYTE* data, int length, int keyframe, double time) {
    // Slot buffers come in steps of 64 bytes. A length whose rounded size does not fit an int cannot be held
    // by a slot either.
    const std::int64_t wanted = (static_cast<std::int64_t>(length) + 63) / 64 * 64;
    if (length < 0 || (data == nullptr && length > 0) || wanted > INT_MAX) {
        VX_TRACE("CRingBuffer::Write", this, "CRingBuffer::Write(): refused frame, length=%d\n", length);
        return -1;
    }

    vx::CAutoLock lock(m_cs);
    RING_BUFFER_ITEM* w = m_pWrite;
    if (w == nullptr) {
        VX_TRACE("CRingBuffer::Write", this, "CRingBuffer::Write(): no slots, frame dropped\n");
        return -1;
    }

    // A slot's buffer is fitted to its frame: it is replaced when the frame does not fit, and also when it
    // would leave more than an eighth of a fitted buffer unused, so that a slot that once held a key frame
    // does not keep that memory for the smaller frames after it. What a ring holds is then close to the
    // frames it holds.
    const int bufsize = static_cast<int>(wanted);
    const bool fits = w->data && w->bufsize >= length;
    if (!fits || w->bufsize - bufsize > bufsize / 8) {
        // The new buffer is taken before the old one goes, so that a failed allocation drops only the new
        // frame and the slot keeps the oldest frame intact. A buffer that fits but is larger than needed
        // simply stays when no smaller one can be had.
        std::unique_ptr<BYTE[]> buffer;
        if (m_pfnAllocFail == nullptr || !m_pfnAllocFail(m_pAllocFailContext, bufsize)) {
            const auto bytes = static_cast<std::size_t>(bufsize);
            buffer.reset(new (std::nothrow) BYTE[bytes]);
        }
        if (buffer) {
            m_nHeldBytes += bufsize - (w->data ? w->bufsize : 0);
            w->data = std::move(buffer);
            w->bufsize = bufsize;
            w->datasize = 0;
        } else if (!fits) {
            VX_TRACE("CRingBuffer::Write", this,
                     "CRingBuffer::Write(): m_pWrite->data = NULL! new buffer failed!!!!!\n");
            return -1;
        }
    }

    MoveReadersPast(w, length);

    if (length > 0) std::memcpy(w->data.get(), data, static_cast<std::size_t>(length));
    w->datasize = length;
    w->keyframe = keyframe;
    w->time = time;
    m_pWrite = w->next;
    DropOverCap();
    return 0;
}

// Every reader counts the frame about to go into slot w; one whose oldest unread frame is in w loses it.
void CRingBuffer::MoveReadersPast(RING_BUFFER_ITEM* w, int length) {
    for (RING_BUFFER_READER& entry : m_ReaderList) {
        if (entry.pRead == nullptr || entry.dwReader == 0) continue;
        if (entry.pRead == w) {
            if (entry.nReadCount >= m_nMaxCount - 1) {
                // A whole ring unread: the oldest unread frame is the one about to be replaced.
                entry.nReadCount = m_nMaxCount - 1;
                VX_TRACE("CRingBuffer::Write", this,
                         "CRingBuffer::Write(): overwrite, reader=%d, new size=%d, old size=%d!\n",
                         static_cast<int>(entry.dwReader), length, w->datasize);
                entry.pRead = entry.pRead->next;
            } else {
                // Everything read: the new frame is this reader's next one.
                ++entry.nReadCount;
            }
        } else {
            ++entry.nReadCount;
        }
    }
}

void CRingBuffer::SetMemoryCap(std::int64_t bytes, std::int64_t unreadBytes) {
    vx::CAutoLock lock(m_cs);
    m_nMemoryCap = bytes > 0 ? bytes : 0;
    m_nUnreadCap = m_nMemoryCap > 0 && unreadBytes > m_nMemoryCap ? unreadBytes : m_nMemoryCap;
}

std::int64_t CRingBuffer::GetHeldBytes() const {
    vx::CAutoLock lock(m_cs);
    return m_nHeldBytes;
}

std::uint32_t CRingBuffer::GetCapDropCount() const {
    vx::CAutoLock lock(m_cs);
    return m_nCapDropped;
}

bool CRingBuffer::IsNextForAReader(const RING_BUFFER_ITEM* item) const {
    for (const RING_BUFFER_READER& entry : m_ReaderList) {
        if (entry.dwReader != 0 && entry.pRead == item && entry.nReadCount > 0) return true;
    }
    return false;
}

int CRingBuffer::DropSlot(RING_BUFFER_ITEM* item) {
    int lost = 0;
    for (RING_BUFFER_READER& entry : m_ReaderList) {
        // A reader whose next frame this is loses it; one that has read everything waits here for the next
        // write and loses nothing.
        if (entry.dwReader == 0 || entry.pRead != item || entry.nReadCount == 0) continue;
        entry.pRead = item->next;
        --entry.nReadCount;
        ++lost;
    }
    m_nHeldBytes -= item->bufsize;
    item->data.reset();
    item->bufsize = 0;
    item->datasize = -1;
    return lost;
}

// Frees the oldest slot buffers, from the write slot on: while the held bytes are above the cap those no
// reader has still to read, then, from the oldest reader's next frame on (every frame from there to the
// newest is unread by it), while they are above the cap for unread frames. The newest frame is never freed.
// Called at the end of Write, under m_cs.
void CRingBuffer::DropOverCap() {
    if (m_nMemoryCap == 0 || m_nHeldBytes <= m_nMemoryCap || m_pWrite == nullptr) {
        m_bCapDropping = false;
        return;
    }
    int dropped = 0;
    int unread = 0;
    bool inUnread = false;
    const RING_BUFFER_ITEM* newest = m_pWrite->prev;
    for (RING_BUFFER_ITEM* item = m_pWrite; item != newest; item = item->next) {
        inUnread = inUnread || IsNextForAReader(item);
        if (m_nHeldBytes <= (inUnread ? m_nUnreadCap : m_nMemoryCap)) break;
        if (!item->data) continue;
        if (item->datasize > 0) ++dropped;
        unread += DropSlot(item);
    }
    if (dropped == 0) return;
    m_nCapDropped += static_cast<std::uint32_t>(dropped);
    if (!m_bCapDropping) {
        VX_TRACE("CRingBuffer::Write", this,
                 "CRingBuffer::Write(): above the memory cap of %lld bytes: %d oldest frames dropped, %u in all; "
                 "readers lost %d unread\n",
                 static_cast<long long>(m_nMemoryCap), dropped, m_nCapDropped, unread);
    }
    m_bCapDropping = true;
}
