// The pre-record ring buffer of one elementary stream: a fixed circle of frame slots that the host's
// frames are written into as they arrive, and up to six readers (record threads) that each follow the
// stream from their own position.
//
// Invariants, held under m_cs:
// - The slots form one circular doubly linked list in block order, linked once at construction.
// - m_pWrite is the slot the next Write fills; the newest frame is in m_pWrite->prev.
// - A slot with datasize 0 or less marks the end of the buffered data for the key-frame walk.
// - A slot with no data buffer has datasize 0 (or -1, see the memory cap); datasize never exceeds bufsize.
// - A slot's buffer is its frame rounded up to 64 bytes, or at most an eighth above that (see Write).
// - The writer never waits: a reader a whole ring behind loses its oldest unread frame on every write.
// - m_nHeldBytes is the sum of bufsize over the slots that have a data buffer. With a memory cap, every
//   Write ends with it at or below the cap, or with only frames a reader has still to read (up to the cap
//   for unread frames), or with only the newest frame held. The slots freed for it are
//   the oldest ones and have datasize -1: the buffered data ends there as it does where the ring is full.
//
// Thread use: every public operation may be called from any thread; all of them are serialised by m_cs.
// One writer at a time (the control's lock guarantees it), readers on record threads.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Lock.h"
#include "platform/Types.h"

// One frame slot.
struct RING_BUFFER_ITEM {
    std::unique_ptr<BYTE[]> data;      // the slot's frame buffer, null until a frame is first stored here
    int bufsize = 0;                   // allocated size of data: a multiple of 64, fitted to the frame
    int datasize = 0;                  // length of the frame held; 0 for a slot never written, -1 for one
                                       // whose frame was dropped for the memory cap
    int keyframe = 0;                  // the writer's flag; only 1 marks a key frame
    double time = 0.0;                 // the writer's time stamp, milliseconds
    RING_BUFFER_ITEM* next = nullptr;  // towards newer frames
    RING_BUFFER_ITEM* prev = nullptr;  // towards older frames
};

// One entry of the reader table.
struct RING_BUFFER_READER {
    RING_BUFFER_ITEM* pRead = nullptr;  // the slot this reader reads next
    std::uint32_t dwReader = 0;         // the reader's id; 0 = the entry is free
    int nReadCount = 0;                 // frames written for this reader and not yet read
    int nMinCount = 1;                  // least nReadCount at which a frame is handed out
};

class CRingBuffer {
public:
    static constexpr int kMaxReaders = 6;

    // A capacity below 1, or a slot block that cannot be allocated, leaves an unusable buffer:
    // GetMaxCount() is 0, every Write is refused with -1 and readers never see a frame.
    explicit CRingBuffer(int nMaxCount);
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Writer thread (one writer at a time). Stores a copy of the frame in the next slot, overwriting the
    // oldest one when the ring is full. 0 = stored; -1 = dropped (no memory for the slot, negative length,
    // null data with a length, or an unusable buffer). A zero-length frame is stored and ends every
    // key-frame walk that reaches it.
    int Write(const BYTE* data, int length, int keyframe, double time);

    // Reader operations, any thread. RegisterReader: 1 = registered on a key frame, or already registered;
    // 2 = registered, no key frame buffered; 0 = id 0 or all six entries taken.
    int RegisterReader(std::uint32_t dwReader, int seconds);
    // 1 = placed on a key frame; -1 = no key frame, placed at the write slot; 0 = id 0 or not registered.
    int FindKeyFrame(std::uint32_t dwReader, int seconds);
    // 1 = the first entry with this id was freed (id 0 matches the first free entry); 0 = not found.
    int UnregisterReader(std::uint32_t dwReader);
    // 1 = a frame waits and its time stamp was stored in *pTime (when pTime is not null) and its length in
    // *pLength (when that is not null); 0 = none waits.
    int PeekFrameTime(std::uint32_t dwReader, double* pTime, int* pLength = nullptr);
    // 1 = at least n + 1 frames wait and the time stamp of the one n places behind the next was stored
    // in *pTime; 0 = fewer wait, or not registered. Nothing moves.
    int PeekFrameTimeAt(std::uint32_t dwReader, int n, double* pTime);
    // Places a registered reader on the newest buffered frame whose time stamp is at or before time (or on
    // the oldest buffered frame when every one is later), so that a second stream can start where the
    // first does. 1 = placed; -1 = nothing buffered, the reader waits at the write slot; 0 = id 0 or not
    // registered.
    int FindFrameAtTime(std::uint32_t dwReader, double time);
    // Copies the reader's next frame, cut to size bytes, and moves the reader on. Returns the bytes copied;
    // 0 = nothing to read or not registered; -1 = negative size or null buffer with a size (nothing moves).
    // pKeyFrame, pTime and pLength (the frame's whole length, to tell a cut frame) may be null.
    int Read(std::uint32_t dwReader, BYTE* buffer, int size, int* pKeyFrame, double* pTime, int* pLength = nullptr);

    // Capacity in slots; 0 for an unusable buffer.
    int GetMaxCount() const { return m_nMaxCount; }

    // Any thread. The most bytes the frames held may take together (their slot buffers); 0 or below: no
    // cap (the default). Beyond bytes every Write drops the oldest frames that no reader has still to read;
    // frames a reader has still to read are dropped only beyond unreadBytes (at least bytes), oldest first
    // (the reader loses them, as a reader a whole ring behind does). The newest frame always stays. The
    // first drop of a run of writes that drop is traced; every dropped frame is counted.
    void SetMemoryCap(std::int64_t bytes, std::int64_t unreadBytes);
    // Any thread: the bytes the slot buffers hold now, and the frames dropped for the cap so far.
    std::int64_t GetHeldBytes() const;
    std::uint32_t GetCapDropCount() const;

    // Test seam, any thread: fn is asked before every slot-buffer allocation and makes it fail by
    // returning true. nullptr removes it.
    using SlotAllocFailFn = bool (*)(void* context, int bufsize);
    void SetSlotAllocFailForTesting(SlotAllocFailFn fn, void* context);

private:
    enum class WalkEnd { Found, Full, Short };
    struct WalkResult;

    void InitRing(int nMaxCount);
    void FreeRing();
    RING_BUFFER_READER* FindEntry(std::uint32_t dwReader);
    WalkResult WalkKeyFrames(RING_BUFFER_READER& entry, int seconds);
    void DropOverCap();
    void MoveReadersPast(RING_BUFFER_ITEM* w, int length);
    bool IsNextForAReader(const RING_BUFFER_ITEM* item) const;
    int DropSlot(RING_BUFFER_ITEM* item);

    std::unique_ptr<RING_BUFFER_ITEM[]> m_pItems;  // the block of m_nMaxCount slots
    RING_BUFFER_ITEM* m_pWrite = nullptr;          // the slot the next Write fills
    RING_BUFFER_READER m_ReaderList[kMaxReaders];  // searched in index order by every operation
    int m_nMaxCount = 0;                           // capacity in slots
    std::int64_t m_nMemoryCap = 0;                 // most bytes of m_nHeldBytes; 0: no cap
    std::int64_t m_nUnreadCap = 0;                 //   and with readers' unread frames among them
    std::int64_t m_nHeldBytes = 0;                 // bytes of the slot buffers allocated now
    std::uint32_t m_nCapDropped = 0;               // frames dropped for the cap, in all
    bool m_bCapDropping = false;                   // the last Write dropped for the cap (one trace per run)
    mutable vx::CCriticalSection m_cs;             // serialises every operation

    SlotAllocFailFn m_pfnAllocFail = nullptr;  // test seam, see SetSlotAllocFailForTesting
    void* m_pAllocFailContext = nullptr;
};
