// Stream registry, media parameters and frame intake.
#include <cinttypes>
#include <cstdint>
#include <memory>
#include <new>

#include "control/ResultCodes.h"
#include "control/RingCapacity.h"
#include "control/VexmoraCtrl.h"
#include "platform/ByteOrder.h"
#include "record/Codec.h"
#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

namespace {

// Length in bytes of the trailer that EndsInTrailer looks for and that AddVideoFrame takes off the
// frame length.
constexpr std::uint32_t kTrailerSize = 16;
constexpr std::uint32_t kTrailerMagic = 0x1A2B3C4D;
// StoreVideoParam refuses a record below either minimum; a size exactly at both, 40 by 30, is
// accepted.
constexpr std::int32_t kMinWidth = 40;
constexpr std::int32_t kMinHeight = 30;
// Longest vol accepted. A length outside 1 to 256 does not refuse the record: StoreVideoParam
// stores it with vol_len 0.
constexpr std::int32_t kMaxVolLen = 256;

// The list's first entry as the traces show it: its whole address, at least eight digits (a 64-bit
// module's addresses do not fit 32 bits).
std::uintptr_t TraceAddress(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Audio frames a second the stream's audio ring must be sized for: AAC frames of 1024 samples, otherwise
// G.711 frames of 20 ms at the shortest.
int AudioFramesPerSecond(const AUDIO_PARAM& param) {
    // An AAC record with a sample rate of zero or less has no usable frame rate and falls through
    // to the 50 below.
    if (ParseAudioCodec(param.codec) == AudioCodec::kAac && param.samplerate > 0) {
        // Rounds up, so a partly filled last frame still counts: 44100 samples give 45123 / 1024 =
        // 44 frames, where plain division would give 43. The sum is done in 64 bits because adding
        // 1023 to a rate near the 32-bit limit would overflow.
        return static_cast<int>((static_cast<std::int64_t>(param.samplerate) + 1023) / 1024);
    }
    // 1000 ms / 20 ms = 50 frames a second.
    return 50;
}

// A ring buffer of nSlots, or null when it (or its slot block) could not be allocated.
std::shared_ptr<CRingBuffer> NewRingBuffer(int nSlots) {
    std::shared_ptr<CRingBuffer> ring;
    try {
        ring = std::make_shared<CRingBuffer>(nSlots);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Construction can succeed without usable slots, and the slot count is what shows it. Turning
    // that into null here leaves the callers a single failure to test for.
    if (ring->GetMaxCount() < 1) return nullptr;
    return ring;
}

// A video frame ends in a 16-byte trailer the host appended: only what lies before it is media. The
// trailer is four words: the magic, one not read, and two the host writes in order (w2 >= w3). Both the
// magic and that order are asked for, so that media which merely ends in the magic's bytes is not cut;
// audio frames carry no trailer.
bool EndsInTrailer(const BYTE* pFrame, std::uint32_t length) {
    // Must come first: for a shorter frame the subtraction below would wrap and tail would point
    // outside the buffer. A frame of exactly 16 bytes is also left whole, so cutting a trailer
    // always leaves at least one byte of media.
    if (length <= kTrailerSize) return false;
    const BYTE* tail = pFrame + (length - kTrailerSize);
    const std::uint32_t w0 = vx::GetLE32(tail);
    const std::uint32_t w2 = vx::GetLE32(tail + 8);
    const std::uint32_t w3 = vx::GetLE32(tail + 12);
    // Equal words count as ordered: w2 = 7 with w3 = 7 is a trailer, w2 = 6 with w3 = 7 is media
    // and stays in the frame.
    return w0 == kTrailerMagic && w2 >= w3;
}

// Frame bytes the ring buffer can take: some bytes, and the bytes to be there.
bool FrameArgumentsUsable(const BYTE* pFrame, std::int32_t FrameLength) { return FrameLength > 0 && pFrame != nullptr; }

}  // namespace

// Looks the stream up in the index instead of walking the list, so both must hold the same
// entries. It takes no lock itself: callers hold m_csCtrl, and must keep holding it while they use
// the pointer, since StopStream and StopAll delete entries under that lock.
RECORD_STREAM_ENTRY* CVexmoraCtrl::FindStream(std::int32_t StreamID) const {
    const auto found = m_streamIndex.find(StreamID);
    return found != m_streamIndex.end() ? found->second : nullptr;
}

// Returns false only when memory runs out. What emplace reports is not looked at, so an ID already
// indexed would also give true; BeginStream rules that case out before calling.
bool CVexmoraCtrl::IndexStream(std::int32_t StreamID, RECORD_STREAM_ENTRY* pEntry) {
    try {
        m_streamIndex.emplace(StreamID, pEntry);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Registers an empty stream: parameters and ring buffers come later, with SetVideoParam and
// SetAudioParam. The outcome goes to pRetVal, which may be null; the HRESULT is S_OK even for a
// duplicate ID or a failed allocation.
HRESULT CVexmoraCtrl::BeginStream(std::int32_t StreamID, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    std::int32_t result = vx::result::kOk;
    RECORD_STREAM_ENTRY* pLast = nullptr;
    // One walk serves two purposes: it finds a duplicate ID, and otherwise leaves pLast at the
    // tail for the append below, or null when the list is empty.
    for (RECORD_STREAM_ENTRY* p = m_pStreamList; p != nullptr; p = p->pNext) {
        if (p->nStreamID == StreamID) {
            VX_TRACE("CVexmoraCtrl::BeginStream", this, "stream id[%d] exist \r\n", StreamID);
            result = vx::result::kStreamExists;
            break;
        }
        pLast = p;
    }
    if (result == vx::result::kOk) {
        VX_TRACE("CVexmoraCtrl::BeginStream", this, "id=0x%x not found, create new RECORD_STREAM_ENTRY\n",
                 static_cast<std::uint32_t>(StreamID));
        RECORD_STREAM_ENTRY* pEntry = new (std::nothrow) RECORD_STREAM_ENTRY();
        // Indexed before it is linked: if the index cannot grow, the entry can simply be deleted,
        // as nothing in the list points to it yet. Linking first would need an unlink on this
        // path.
        if (pEntry != nullptr && !IndexStream(StreamID, pEntry)) {
            delete pEntry;
            pEntry = nullptr;
        }
        if (pEntry == nullptr) {
            VX_TRACE("CVexmoraCtrl::BeginStream", this, "CVexmoraCtrl::BeginStream(): pEntry=NULL!!!!!\n");
            result = vx::result::kStreamNoMemory;
        } else {
            pEntry->nStreamID = StreamID;
            pEntry->pNext = nullptr;
            // A null pPrev marks the head of the list; UnlinkStream relies on this to know when
            // m_pStreamList itself has to move on.
            pEntry->pPrev = pLast;
            if (pLast != nullptr) {
                pLast->pNext = pEntry;
            } else {
                m_pStreamList = pEntry;
            }
            VX_TRACE("CVexmoraCtrl::BeginStream", this, "m_pStreamList = 0x%08" PRIxPTR "\n",
                     TraceAddress(m_pStreamList));
        }
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

HRESULT CVexmoraCtrl::SetVideoParam(std::int32_t StreamID, const BYTE* VideoParam, std::int32_t ParamLength,
                                    std::int32_t* pRetVal) {
    // Stays in place for a null record and for an unknown StreamID, so the host cannot tell these
    // apart by the code.
    std::int32_t result = vx::result::kParamRefused;
    if (VideoParam != nullptr && static_cast<std::uint32_t>(ParamLength) >= VIDEO_PARAM::kSize) {
        vx::CAutoLock lock(m_csCtrl);
        RECORD_STREAM_ENTRY* pItem = FindStream(StreamID);
        if (pItem != nullptr) result = StoreVideoParam(pItem, VideoParam);
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

// Runs under the lock taken by SetVideoParam. All checks that can refuse the record come before
// anything is created, and the record is copied into the entry only at the end, so a refused one
// leaves earlier parameters as they were.
std::int32_t CVexmoraCtrl::StoreVideoParam(RECORD_STREAM_ENTRY* pItem, const BYTE* VideoParam) {
    VIDEO_PARAM param = VIDEO_PARAM::FromBytes(VideoParam);
    if (param.width < kMinWidth) {
        VX_TRACE("CVexmoraCtrl::SetVideoParam", this, "Invalid video width: %d\n", param.width);
        return vx::result::kParamBadWidth;
    }
    if (param.height < kMinHeight) {
        VX_TRACE("CVexmoraCtrl::SetVideoParam", this, "Invalid video height: %d\n", param.height);
        return vx::result::kParamBadHeight;
    }
    // Unlike width and height this is repaired, not refused: 256 is kept, while 0 or 257 becomes 0
    // and the rest of the record is still stored. StartRecording later hands vol and vol_len to
    // the task.
    if (param.vol_len <= 0 || param.vol_len > kMaxVolLen) {
        VX_TRACE("CVexmoraCtrl::SetVideoParam", this, "Invalid vol length: %d\n", param.vol_len);
        param.vol_len = 0;
    }
    // A pre-record time that yields no usable ring is the host's argument error: nothing is created.
    int nSlots = 0;
    // Only a stream without a ring is sized. PreRecTime therefore has to be set through BeginFile
    // before the first accepted video record; a later change does not resize the ring.
    if (!pItem->pVideoRingBuffer) {
        nSlots = RingCapacity(pItem->PreRecTime, true);
        if (nSlots < 1) return vx::result::kParamRefused;
    }
    // Allocated once. Later records are assigned into the same object, so the address
    // StartRecording puts into RECORD_TASK_PARAM stays the same until the stream is released.
    if (!pItem->pVideoParam) {
        pItem->pVideoParam.reset(new (std::nothrow) VIDEO_PARAM{});
        if (!pItem->pVideoParam) {
            VX_TRACE("CVexmoraCtrl::SetVideoParam", this,
                     "CVexmoraCtrl::SetVideoParam(): pItem->pVideoParam=NULL!!!!!!\n");
            return vx::result::kParamNoMemory;
        }
    }
    if (!pItem->pVideoRingBuffer) {
        pItem->pVideoRingBuffer = NewRingBuffer(nSlots);
        // The parameter object made above stays behind here. StartRecording asks for both object
        // and ring, so no recording can start in this state, and a repeated SetVideoParam only has
        // to create the ring.
        if (!pItem->pVideoRingBuffer) {
            VX_TRACE("CVexmoraCtrl::SetVideoParam", this,
                     "CVexmoraCtrl::SetVideoParam(): pItem->pVideoRingBuffer=NULL!!!!!!\n");
            return vx::result::kParamNoMemory;
        }
        // Like its slots, the ring's memory is sized once, by the record it comes with.
        pItem->pVideoRingBuffer->SetMemoryCap(RingMemoryCap(pItem->PreRecTime, param.bitrate), kRingMemoryCeiling);
    }
    *pItem->pVideoParam = param;
    VX_TRACE("CVexmoraCtrl::SetVideoParam", this,
             "CVexmoraCtrl::SetVideoParam(): ID =0x%x, m_pStreamList = 0x%08" PRIxPTR "\n",
             static_cast<std::uint32_t>(pItem->nStreamID), TraceAddress(m_pStreamList));
    return vx::result::kOk;
}

HRESULT CVexmoraCtrl::SetAudioParam(std::int32_t StreamID, const BYTE* AudioParam, std::int32_t ParamLength,
                                    std::int32_t* pRetVal) {
    std::int32_t result = vx::result::kParamRefused;
    if (AudioParam != nullptr && static_cast<std::uint32_t>(ParamLength) >= AUDIO_PARAM::kSize) {
        vx::CAutoLock lock(m_csCtrl);
        RECORD_STREAM_ENTRY* pItem = FindStream(StreamID);
        if (pItem != nullptr) result = StoreAudioParam(pItem, AudioParam);
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

// Runs under the lock taken by SetAudioParam. Parameters and ring are created together or not at
// all, so pAudioParam alone tells whether the ring exists. Neither is needed to record: without
// them StartRecording sets audio_enable to 0.
std::int32_t CVexmoraCtrl::StoreAudioParam(RECORD_STREAM_ENTRY* pItem, const BYTE* AudioParam) {
    // A later record replaces the parameters but keeps the ring, even if its codec or sample rate
    // would call for another number of slots.
    if (!pItem->pAudioParam) {
        // The first audio record comes with the stream's audio ring buffer.
        const int nSlots =
            AudioRingCapacity(pItem->PreRecTime, AudioFramesPerSecond(AUDIO_PARAM::FromBytes(AudioParam)));
        if (nSlots < 1)
            return vx::result::kParamRefused;  // the host's pre-record time leaves no usable ring: nothing is created
        pItem->pAudioParam.reset(new (std::nothrow) AUDIO_PARAM{});
        if (!pItem->pAudioParam) {
            VX_TRACE("CVexmoraCtrl::SetAudioParam", this,
                     "CVexmoraCtrl::SetAudioParam(): pItem->pAudioParam=NULL!!!!!!\n");
            return vx::result::kParamNoMemory;
        }
        pItem->pAudioRingBuffer = NewRingBuffer(nSlots);
        if (!pItem->pAudioRingBuffer) {
            pItem->pAudioParam.reset();  // so that the host's retry creates the ring buffer as well
            VX_TRACE("CVexmoraCtrl::SetAudioParam", this,
                     "CVexmoraCtrl::SetAudioParam(): pItem->pAudioRingBuffer=NULL!!!!!!\n");
            return vx::result::kParamNoMemory;
        }
        // The cap is worked out from a fixed bit rate, where the video ring uses the one in the
        // host's record.
        pItem->pAudioRingBuffer->SetMemoryCap(RingMemoryCap(pItem->PreRecTime, kRingAudioBitRate), kRingMemoryCeiling);
    }
    *pItem->pAudioParam = AUDIO_PARAM::FromBytes(AudioParam);
    VX_TRACE("CVexmoraCtrl::SetAudioParam", this, "CVexmoraCtrl::SetAudioParam(): ID =0x%x\n",
             static_cast<std::uint32_t>(pItem->nStreamID));
    return vx::result::kOk;
}

// The frame is dropped whole, not shortened. The count belongs to the stream and goes up by one
// per refusal, for audio and video together; callers hold the lock, which protects it.
std::int32_t CVexmoraCtrl::RefuseFrame(RECORD_STREAM_ENTRY* pEntry, const char* operation, std::uint32_t length,
                                       std::uint32_t cap) {
    ++pEntry->nRefusedFrames;
    VX_TRACE("CVexmoraCtrl::RefuseFrame", this,
             "%s(): ID =0x%x, frame of %u bytes above the cap of %u refused (%u refused on this stream)\n", operation,
             static_cast<std::uint32_t>(pEntry->nStreamID), length, cap, pEntry->nRefusedFrames);
    return vx::result::kFrameTooLarge;
}

// Checks the arguments, then hands the frame to the stream's video ring, from which the recordings
// of that stream are fed. kFrameRefused stands for unusable arguments, kFrameNoStream for an
// unknown stream as well as for one that has no video ring yet.
HRESULT CVexmoraCtrl::AddVideoFrame(std::int32_t StreamID, const BYTE* pFrame, std::int32_t FrameLength,
                                    const BYTE* pExtra, std::int32_t ExtraLength, std::int32_t* pRetVal) {
    std::int32_t result = vx::result::kFrameRefused;
    if (pExtra != nullptr && static_cast<std::uint32_t>(ExtraLength) >= VIDEO_FRAME_EXTRA::kSize &&
        FrameArgumentsUsable(pFrame, FrameLength)) {
        // Parsed before the lock is taken, as it needs only the caller's bytes.
        const VIDEO_FRAME_EXTRA extra = VIDEO_FRAME_EXTRA::FromBytes(pExtra);
        vx::CAutoLock lock(m_csCtrl);
        RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
        if (pEntry == nullptr) {
            result = vx::result::kFrameNoStream;
        } else {
            std::uint32_t length = static_cast<std::uint32_t>(FrameLength);
            // Cut before the cap is applied, so the limit concerns media only: a 5016-byte frame
            // with a trailer is measured and written as 5000 bytes.
            if (EndsInTrailer(pFrame, length)) length -= kTrailerSize;
            if (length > kMaxVideoFrameBytes) {
                // Size is judged before the ring is looked for, so an oversized frame is counted
                // even on a stream without video parameters.
                result = RefuseFrame(pEntry, "AddVideoFrame", length, kMaxVideoFrameBytes);
            } else if (!pEntry->pVideoRingBuffer) {
                VX_TRACE("CVexmoraCtrl::AddVideoFrame", this, "AddVideoFrame(): pEntry->pVideoRingBuffer is NULL.\n");
                result = vx::result::kFrameNoStream;
            } else {
                pEntry->pVideoRingBuffer->Write(pFrame, static_cast<int>(length), static_cast<int>(extra.key_frame),
                                                extra.timestamp);
                result = vx::result::kOk;
            }
        }
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

HRESULT CVexmoraCtrl::AddAudioFrame(std::int32_t StreamID, const BYTE* pFrame, std::int32_t FrameLength,
                                    const BYTE* pExtra, std::int32_t ExtraLength, std::int32_t* pRetVal) {
    // Remains the answer when the extra data is missing or too short, which is traced, and when
    // the frame is null or has no bytes, which is not.
    std::int32_t result = vx::result::kFrameRefused;
    if (pExtra == nullptr || static_cast<std::uint32_t>(ExtraLength) < G711_AUDIO_FRAME_EXTRA::kSize) {
        VX_TRACE("CVexmoraCtrl::AddAudioFrame", this,
                 "AddAudioFrame(%d=%x),framelen=%d error (pExtra==NULL) || (ExtraLength < "
                 "sizeof(G711_AUDIO_FRAME_EXTRA))",
                 StreamID, static_cast<std::uint32_t>(StreamID), FrameLength);
    } else if (FrameArgumentsUsable(pFrame, FrameLength)) {
        const G711_AUDIO_FRAME_EXTRA extra = G711_AUDIO_FRAME_EXTRA::FromBytes(pExtra);
        vx::CAutoLock lock(m_csCtrl);
        RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
        if (pEntry == nullptr) {
            VX_TRACE("CVexmoraCtrl::AddAudioFrame", this, "AddAudioFrame(): ID =0x%x not found\n",
                     static_cast<std::uint32_t>(StreamID));
            result = vx::result::kFrameNoStream;
        } else if (static_cast<std::uint32_t>(FrameLength) > kMaxAudioFrameBytes) {
            // FrameLength is known to be positive here, so the cast keeps its value. The whole
            // length is compared, with no trailer taken off first.
            result = RefuseFrame(pEntry, "AddAudioFrame", static_cast<std::uint32_t>(FrameLength), kMaxAudioFrameBytes);
        } else if (!pEntry->pAudioRingBuffer) {
            VX_TRACE("CVexmoraCtrl::AddAudioFrame", this, "AddAudioFrame(): pEntry->pAudioRingBuffer is NULL.\n");
            // The stream exists but has had no accepted audio record; the host gets the same code
            // as for an unknown stream, and only the trace tells them apart.
            result = vx::result::kFrameNoStream;
        } else {
            pEntry->pAudioRingBuffer->Write(pFrame, FrameLength, static_cast<int>(extra.key_frame), extra.timestamp);
            result = vx::result::kOk;
        }
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}
