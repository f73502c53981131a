// The readers' side of the ring buffer: registration, key-frame positioning, peeking and reading.
#include <cstring>

#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

namespace {
constexpr const char* kRegister = "CRingBuffer::RegisterReader";
constexpr const char* kFind = "CRingBuffer::FindKeyFrame";

// Reader ids are printed signed, as the monitor tools expect.
int AsTraceId(std::uint32_t dwReader) { return static_cast<int>(dwReader); }
}  // namespace

// What the key-frame walk met on its way from the newest frame towards older ones.
struct CRingBuffer::WalkResult {
    WalkEnd end = WalkEnd::Short;
    int nVisited = 0;                    // slots counted, the newest included
    RING_BUFFER_ITEM* pFound = nullptr;  // the key frame that passed the time test (end Found)
    int nFoundCount = 0;
    RING_BUFFER_ITEM* pNewest = nullptr;  // the first key frame met
    int nNewestCount = 0;
    RING_BUFFER_ITEM* pOldest = nullptr;  // the last key frame met that failed the time test
    int nOldestCount = 0;

    enum class Pick { None, Found, Oldest, Newest };
    // Places entry on the key frame a reader starts at: the one the time test asked for; when the ring ran
    // full before it, the oldest key frame met; otherwise the newest. None (no key frame met) leaves entry.
    Pick PlaceOn(RING_BUFFER_READER& entry) const {
        if (end == WalkEnd::Found) return Place(entry, pFound, nFoundCount, Pick::Found);
        if (end == WalkEnd::Full && pOldest != nullptr) return Place(entry, pOldest, nOldestCount, Pick::Oldest);
        if (pNewest != nullptr) return Place(entry, pNewest, nNewestCount, Pick::Newest);
        return Pick::None;
    }

private:
    static Pick Place(RING_BUFFER_READER& entry, RING_BUFFER_ITEM* item, int count, Pick pick) {
        entry.pRead = item;
        entry.nReadCount = count;
        return pick;
    }
};

RING_BUFFER_READER* CRingBuffer::FindEntry(std::uint32_t dwReader) {
    for (RING_BUFFER_READER& entry : m_ReaderList) {
        if (entry.dwReader == dwReader) return &entry;
    }
    return nullptr;
}

// Walks from the newest frame towards older ones, at most m_nMaxCount - 1 slots (the write slot, which
// holds the oldest frame once the ring is full, is never visited). Leaves the entry unplaced (pRead null,
// nReadCount 0); the caller places it from the result.
CRingBuffer::WalkResult CRingBuffer::WalkKeyFrames(RING_BUFFER_READER& entry, int seconds) {
    entry.pRead = nullptr;
    entry.nReadCount = 0;
    WalkResult r;
    if (m_pWrite == nullptr) return r;  // no slots: nothing buffered

    const double newest = m_pWrite->prev->time;
    const double back = seconds * 1000.0;
    RING_BUFFER_ITEM* item = m_pWrite->prev;
    for (;;) {
        if (item->datasize <= 0) {
            // Frames dropped for the memory cap end the ring's reach as a full ring's oldest slot does.
            r.end = item->datasize < 0 ? WalkEnd::Full : WalkEnd::Short;
            break;
        }
        ++r.nVisited;
        if (item->keyframe == 1) {
            if (r.pNewest == nullptr) {
                r.pNewest = item;
                r.nNewestCount = r.nVisited;
            }
            if (item->time + back < newest) {
                r.end = WalkEnd::Found;
                r.pFound = item;
                r.nFoundCount = r.nVisited;
                break;
            }
            r.pOldest = item;
            r.nOldestCount = r.nVisited;
        }
        item = item->prev;
        if (item == m_pWrite) {
            r.end = WalkEnd::Full;
            break;
        }
    }
    return r;
}

int CRingBuffer::RegisterReader(std::uint32_t dwReader, int seconds) {
    if (dwReader == 0) {
        VX_TRACE(kRegister, this, "bad reader=0\n");
        return 0;
    }
    vx::CAutoLock lock(m_cs);
    if (FindEntry(dwReader) != nullptr) {
        VX_TRACE(kRegister, this, "CRingBuffer::RegisterReader(%d) call more than onece!!!!!!!!!!!!!!!!!!",
                 AsTraceId(dwReader));
        return 1;
    }
    RING_BUFFER_READER* entry = FindEntry(0);
    if (entry == nullptr) return 0;

    RING_BUFFER_ITEM* const pOldRead = entry->pRead;
    const int nOldCount = entry->nReadCount;
    entry->dwReader = dwReader;
    const WalkResult r = WalkKeyFrames(*entry, seconds);
    const WalkResult::Pick pick = r.PlaceOn(*entry);

    if (pick == WalkResult::Pick::Found) {
        VX_TRACE(kRegister, this, "found last preseonds I frame, length = %d, time = %f\n", r.pFound->datasize,
                 r.pFound->time);
        return 1;
    }
    if (r.end == WalkEnd::Full) {
        VX_TRACE(kRegister, this,
                 "CRingBuffer::RegisterReader():Found finish in the write buffer.Not found last preseconds I "
                 "frame. pre_seconds=%d",
                 seconds);
    }
    if (pick == WalkResult::Pick::Oldest) {
        VX_TRACE(kRegister, this, "CRingBuffer::RegisterReader():use the last find keyframe, length = %d, time = %f\n",
                 r.pOldest->datasize, r.pOldest->time);
        return 1;
    }
    if (pick == WalkResult::Pick::Newest) {
        VX_TRACE(kRegister, this, "found last I frame, length = %d, time = %f\n", r.pNewest->datasize, r.pNewest->time);
        return 1;
    }
    // No key frame buffered: the entry keeps the position its previous reader left.
    entry->pRead = pOldRead;
    entry->nReadCount = nOldCount;
    return 2;
}

int CRingBuffer::FindKeyFrame(std::uint32_t dwReader, int seconds) {
    if (dwReader == 0) {
        VX_TRACE(kFind, this, "bad reader=0\n");
        return 0;
    }
    vx::CAutoLock lock(m_cs);
    RING_BUFFER_READER* entry = FindEntry(dwReader);
    if (entry == nullptr) {
        VX_TRACE(kFind, this, "not found dwReader = %d\r\n", AsTraceId(dwReader));
        return 0;
    }
    const WalkResult r = WalkKeyFrames(*entry, seconds);
    const WalkResult::Pick pick = r.PlaceOn(*entry);

    if (pick == WalkResult::Pick::Found) {
        VX_TRACE(kFind, this, "found last preseonds I frame,dwReader = %d, length = %d, time = %f\n",
                 AsTraceId(dwReader), r.pFound->datasize, r.pFound->time);
        return 1;
    }
    if (r.end == WalkEnd::Full) {
        VX_TRACE(kFind, this,
                 "CRingBuffer::FindKeyFrame():Found finish in the write buffer.Not found last preseconds I "
                 "frame. pre_seconds=%d",
                 seconds);
    }
    if (pick == WalkResult::Pick::Oldest) {
        VX_TRACE(kFind, this, "CRingBuffer::FindKeyFrame():use the last find keyframe, length = %d, time = %f\n",
                 r.pOldest->datasize, r.pOldest->time);
        return 1;
    }
    if (pick == WalkResult::Pick::Newest) {
        VX_TRACE(kFind, this, "found last I frame,dwReader = %d, length = %d, time = %f\n", AsTraceId(dwReader),
                 r.pNewest->datasize, r.pNewest->time);
        return 1;
    }
    if (r.end == WalkEnd::Short && r.nVisited > 0) {
        VX_TRACE(kFind, this, "CRingBuffer::FindKeyFrame(): Find error, pItem->datasize<=0");
    }
    VX_TRACE(kFind, this, "CRingBuffer::FindKeyFrame(): Out while, while nCount=%d", r.nVisited);
    VX_TRACE(kFind, this, "not found I frame, dwReader = %d,type 1\r\n", AsTraceId(dwReader));
    // Nothing to start on: the reader's first frame will be the next one written.
    entry->pRead = m_pWrite;
    entry->nReadCount = 0;
    return -1;
}

int CRingBuffer::UnregisterReader(std::uint32_t dwReader) {
    vx::CAutoLock lock(m_cs);
    RING_BUFFER_READER* entry = FindEntry(dwReader);
    if (entry == nullptr) return 0;
    // Position and count stay behind for a later RegisterReader that finds no key frame.
    entry->dwReader = 0;
    return 1;
}

int CRingBuffer::PeekFrameTime(std::uint32_t dwReader, double* pTime, int* pLength) {
    vx::CAutoLock lock(m_cs);
    const RING_BUFFER_READER* entry = FindEntry(dwReader);
    if (entry == nullptr || entry->pRead == nullptr || entry->nReadCount < entry->nMinCount) return 0;
    if (pTime != nullptr) *pTime = entry->pRead->time;
    if (pLength != nullptr) *pLength = entry->pRead->datasize;
    return 1;
}

int CRingBuffer::PeekFrameTimeAt(std::uint32_t dwReader, int n, double* pTime) {
    vx::CAutoLock lock(m_cs);
    const RING_BUFFER_READER* entry = FindEntry(dwReader);
    if (entry == nullptr || entry->pRead == nullptr || n < 0 || entry->nReadCount < entry->nMinCount + n) return 0;
    const RING_BUFFER_ITEM* item = entry->pRead;
    for (int i = 0; i < n; ++i) item = item->next;
    if (pTime != nullptr) *pTime = item->time;
    return 1;
}

int CRingBuffer::FindFrameAtTime(std::uint32_t dwReader, double time) {
    if (dwReader == 0) return 0;
    vx::CAutoLock lock(m_cs);
    RING_BUFFER_READER* entry = FindEntry(dwReader);
    if (entry == nullptr) return 0;
    // From the newest frame towards older ones, over the same slots as the key-frame walk.
    RING_BUFFER_ITEM* pOldest = nullptr;
    int nOldestCount = 0;
    int nCount = 0;
    for (RING_BUFFER_ITEM* item = m_pWrite != nullptr ? m_pWrite->prev : nullptr; item != nullptr;) {
        if (item->datasize <= 0) break;
        ++nCount;
        pOldest = item;
        nOldestCount = nCount;
        if (item->time <= time) break;
        item = item->prev;
        if (item == m_pWrite) break;
    }
    if (pOldest == nullptr) {
        entry->pRead = m_pWrite;
        entry->nReadCount = 0;
        return -1;
    }
    VX_TRACE("CRingBuffer::FindFrameAtTime", this, "placed at time = %f for %f, dwReader = %d\n", pOldest->time, time,
             AsTraceId(dwReader));
    entry->pRead = pOldest;
    entry->nReadCount = nOldestCount;
    return 1;
}

int CRingBuffer::Read(std::uint32_t dwReader, BYTE* buffer, int size, int* pKeyFrame, double* pTime, int* pLength) {
    if (size < 0 || (buffer == nullptr && size > 0)) return -1;
    vx::CAutoLock lock(m_cs);
    RING_BUFFER_READER* entry = FindEntry(dwReader);
    if (entry == nullptr || entry->nReadCount < entry->nMinCount || entry->pRead == nullptr) return 0;

    RING_BUFFER_ITEM* item = entry->pRead;
    int n = item->datasize;
    if (pLength != nullptr) *pLength = n;
    if (n > size) {
        VX_TRACE("CRingBuffer::Read", this, "CRingBuffer::Read clip buffer,input=%d<src=%d\r\n", n, size);
        n = size;
    }
    // A cut frame's remaining bytes are given up: the reader moves on either way.
    if (n > 0) std::memcpy(buffer, item->data.get(), static_cast<std::size_t>(n));
    if (pKeyFrame != nullptr) *pKeyFrame = item->keyframe;
    if (pTime != nullptr) *pTime = item->time;
    --entry->nReadCount;
    entry->pRead = item->next;
    return n;
}
