// Record task: writing one AVI file (header block, buffered frame chunks, padding, idx1 index, final header,
// rename) and the file-begun / file-ended notifications. Record thread only.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/Bstr.h"
#include "platform/ByteOrder.h"
#include "platform/Durable.h"
#include "platform/ErrorNumber.h"
#include "platform/File.h"
#include "platform/Storage.h"
#include "platform/Time.h"
#include "record/FileNameTable.h"
#include "record/RecordTask.h"
#include "trace/debug_util.h"

namespace {

// Pending chunks reach the file at least this often, by the wall clock and by the stream's own time stamps
// (the pre-record frames at a file's start come in a burst): a killed process loses less than a second.
constexpr std::uint32_t kFlushEveryMs = 500;
constexpr int kMaxNameSuffix = 10000;

// Bytes a chunk of this data length takes in the movi list: its head, its data and the pad byte that keeps
// the next chunk on an even offset (readers that walk the file rather than the index rely on it).
std::int64_t ChunkSpan(std::int64_t length) { return 8 + length + (length & 1); }

// "<stem>.avi" for n = 1, else "<stem>_<n>.avi".
std::string CandidateName(const char* stem, int n) {
    std::string name = stem;
    if (n > 1) name += "_" + std::to_string(n);
    return name + ".avi";
}

}  // namespace

std::uint32_t CRecordTask::HeaderBlockSize() const {
    return static_cast<std::uint32_t>(m_audio_enable != 0 ? AVI_FILE_HEADER_AV::kSize : AVI_FILE_HEADER_VIDEO::kSize);
}

void CRecordTask::StallIfAskedForTesting() {
    const std::uint32_t ms = m_write_hang_ms.exchange(0);
    if (ms != 0) vx::SleepMs(ms);
}

bool CRecordTask::WriteToFile(const void* data, std::size_t size) {
    StallIfAskedForTesting();
    if (!m_record_fp) return false;
    return vx::WriteThrough(m_record_fp.get(), data, size);
}

void CRecordTask::CloseRecordFile() {
    m_record_fp.reset();
    m_writer_lock.Reset();
}

void CRecordTask::ReleaseReservedPath() {
    if (m_reserved_path.empty()) return;
    CFileNameTable::Process().Release(m_reserved_path);
    m_reserved_path.clear();
}

// Creates, as a new file, the temporary file of the first of "<stem>.avi", "<stem>_2.avi", ... whose final
// name is free, and reserves its temporary path. Whatever already has a temporary name (a file, a link, a
// FIFO, planted or not) is never opened, followed or truncated: that name is passed over. The name, or ""
// when the folder takes no new file.
std::string CRecordTask::CreateTempFile(const std::string& base, const char* stem, vx::CFileHandle* pFile) {
    CFileNameTable& table = CFileNameTable::Process();
    vx::CAutoLock lock(table.Lock());
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        const std::string name = CandidateName(stem, n);
        const std::string finalPath = base + vx::kPathSeparator + name;
        const std::string tmpPath = finalPath + ".tmp";
        if (table.Holds(tmpPath) || vx::FsExists(finalPath)) continue;
        // This recording's own file from a begin whose header failed, closed: its name is taken again.
        if (tmpPath == m_left_tmp_path) (void)vx::FsRemoveFile(tmpPath);
        const vx::FsCreateResult created = vx::FsCreateNewFile(tmpPath, false, pFile);
        if (created == vx::FsCreateResult::kNameTaken) continue;
        if (created == vx::FsCreateResult::kFailed) return std::string();
        table.Reserve(tmpPath);
        m_reserved_path = tmpPath;
        m_name_stem = stem;
        m_name_number = n;
        return name;
    }
    return std::string();
}

// Gives the closed temporary file its final name, or the next free one when something has taken that name
// since the file began: nothing is ever replaced. false when no rename succeeded.
bool CRecordTask::RenameToFinalName(const std::string& base, const std::string& tmpPath) {
    for (int n = m_name_number; n <= kMaxNameSuffix; ++n) {
        const std::string name = CandidateName(m_name_stem.c_str(), n);
        const std::string finalPath = base + vx::kPathSeparator + name;
        // Another live file's coming name.
        if (finalPath + ".tmp" != tmpPath && CFileNameTable::Process().Holds(finalPath + ".tmp")) continue;
        VX_TRACE("CRecordTask::RecordEnd", this, "change file name from: %s to %s\n", tmpPath.c_str(),
                 finalPath.c_str());
        const vx::FsRenameResult renamed = vx::RenameFinished(tmpPath, finalPath);
        if (renamed == vx::FsRenameResult::kTargetExists) continue;
        if (renamed == vx::FsRenameResult::kFailed) return false;
        if (n != m_name_number) SetFileName(name.c_str());
        return true;
    }
    return false;
}

void CRecordTask::PostProcess(std::int32_t type, const std::string& path, const char* allocFailText) {
    auto* entry = new (std::nothrow) RECORD_PROCESS_MSG_ENTRY;
    if (entry == nullptr) {
        VX_TRACE("CRecordTask::PostProcess", this, "%s", allocFailText);
        return;
    }
    entry->nType = type;
    entry->nFileID = m_file_id.load();
    entry->bstrStoragePath = vx::BstrFromMultiByte(path.c_str());
    if (!m_pCtrl || !m_pCtrl->PostRecordProcess(entry)) FreeRecordProcessMsg(entry);
}

int CRecordTask::InitAVIHeader() {
    vx::CAutoLock lock(m_cs);
    if (m_width < 1) m_width = 704;
    if (m_height < 1) m_height = 576;
    if (m_bitrate < 1) m_bitrate = 2097152;
    if (m_framerate < 1) m_framerate = 25;
    if (m_audio_enable != 0) {
        if (m_pAVIHeader) {
            VX_TRACE("CRecordTask::InitAVIHeader", this, "m_pAVIHeader != NULL!\r\n");
            m_pAVIHeader.reset();
        }
        m_pAVIHeader.reset(new (std::nothrow) AVI_FILE_HEADER_AV());
        if (!m_pAVIHeader) {
            VX_TRACE("CRecordTask::InitAVIHeader", this, "new AVI_FILE_HEADER_AV failed!\r\n");
            return -1;
        }
        init_avi_header(m_pAVIHeader.get(), m_video_type, m_audio_type, m_width, m_height, m_bitrate, m_framerate,
                        m_audio_samplerate, m_audio_bits, m_audio_channels);
        return 0;
    }
    if (m_pAVIHeaderVideo) {
        VX_TRACE("CRecordTask::InitAVIHeader", this, "m_pAVIHeaderVideo != NULL!\r\n");
        m_pAVIHeaderVideo.reset();
    }
    m_pAVIHeaderVideo.reset(new (std::nothrow) AVI_FILE_HEADER_VIDEO());
    if (!m_pAVIHeaderVideo) {
        VX_TRACE("CRecordTask::InitAVIHeader", this, "new AVI_FILE_HEADER_VIDEO failed!\r\n");
        return -2;
    }
    init_avi_header_video(m_pAVIHeaderVideo.get(), m_video_type, m_width, m_height, m_bitrate, m_framerate);
    return 0;
}

int CRecordTask::InitAVIIndex() {
    FreeIndex();
    m_idx1_size = 0;
    idx1_entry_count = 0;
    m_idx1_gap = 0;
    std::memcpy(m_idx1_fcc, "idx1", 4);
    return 0;
}

int CRecordTask::RecordBegin() {
    const vx::LocalTime now = vx::GetLocalTimeNow();
    m_begin_tick = vx::TickCount();
    videoframes = audioframes = videolen = audiolen = reclen = 0;
    m_file_full = false;
    m_idx1_written = false;
    m_ts_frames = 0;
    m_audio_payload = 0;
    m_empty_frames = 0;
    if (InitAVIHeader() < 0) {
        VX_TRACE("CRecordTask::RecordBegin", this, "InitAVIHeader failed!\n");
        return -1;
    }
    InitAVIIndex();
    m_slots.Begin(m_framerate);
    int streamNumber = 2;
    if (m_stream_type == 1 || m_stream_type == 2) {
        streamNumber = m_stream_type;
    } else if (m_width >= 640 || m_height >= 480) {
        streamNumber = 1;
    }

    const std::string base = GetStorageBase();
    {
        vx::CAutoLock lock(m_cs);
        CloseRecordFile();
        ReleaseReservedPath();
    }
    std::string tmpPath;
    if (!base.empty()) {
        char stem[64];
        std::snprintf(stem, sizeof stem, m_audio_enable != 0 ? "%02d%02d%02d-av-%d" : "%02d%02d%02d-vv-%d", now.hour,
                      now.minute, now.second, streamNumber);
        vx::CFileHandle file;
        const std::string name = CreateTempFile(base, stem, &file);
        if (name.empty()) {
            VX_TRACE("CRecordTask::RecordBegin", this, "open %s failed!\n",
                     (base + vx::kPathSeparator + stem + ".avi.tmp").c_str());
            return -1;
        }
        const std::string finalPath = base + vx::kPathSeparator + name;
        tmpPath = finalPath + ".tmp";
        SetFileName(name.c_str());
        {
            vx::CAutoLock lock(m_cs);
            // The lock tells a repair that this file is live, until it has its final name: a second handle
            // holds it across the close and the rename. A folder without locks still records.
            if (vx::FsTryLockFile(file) != vx::FsLockResult::kLocked || !vx::FsDuplicateFile(file, &m_writer_lock)) {
                VX_TRACE("CRecordTask::RecordBegin", this, "lock %s failed!\n", tmpPath.c_str());
            }
            m_record_fp.reset(vx::FsStreamFromFile(std::move(file), "wb"));
            if (!m_record_fp) {
                m_writer_lock.Reset();
                (void)vx::FsRemoveFile(tmpPath);  // just created by this task, and empty
                ReleaseReservedPath();
                VX_TRACE("CRecordTask::RecordBegin", this, "open %s failed!\n", tmpPath.c_str());
                return -1;
            }
        }
        m_left_tmp_path.clear();
        VX_TRACE("CRecordTask::RecordBegin", this, "store file: %s ...\n", tmpPath.c_str());
        PostProcess(1, finalPath, "new RECORD_PROCESS_MSG_ENTRY = NULL!!!!!!\n");
    }
    vx::CAutoLock lock(m_cs);
    if (WriteAVIHeader() < 0) {
        VX_TRACE("CRecordTask::RecordBegin", this, "write avi header failed!\n");
        if (!tmpPath.empty()) {
            // Left closed under its temporary name; a retry of this recording may take that name again.
            m_left_tmp_path = tmpPath;
            ReleaseReservedPath();
        }
        return -1;
    }
    // A growth that failed in an earlier file left the buffer without memory, which would refuse every
    // frame of every later file: each file starts with the buffer back, when memory is there again.
    if (m_memfile.GetBuffer(false) == nullptr) m_memfile.Grow(static_cast<std::uint32_t>(m_memfile.Capacity()) + 1u);
    m_memfile.Seek(0, 0);
    return 0;
}

// The whole file length once this chunk, its index entry, the padding and the idx1 head are added must keep
// every 32-bit size field and int counter of the file true.
bool CRecordTask::FrameWouldOverflow(std::int64_t chunkBytes) const {
    const std::int64_t total = static_cast<std::int64_t>(HeaderBlockSize()) + videolen + audiolen + chunkBytes + 3 + 8 +
                               static_cast<std::int64_t>(m_idx1_size) + 16;
    return total > static_cast<std::int64_t>(m_file_size_limit.load());
}

void CRecordTask::FlushMemFile(bool traceShortWrite) {
    const std::int32_t pending = m_memfile.Tell();
    if (pending > 0) {
        StallIfAskedForTesting();
        BYTE* data = m_memfile.GetBuffer(false);
        const bool written =
            data != nullptr && vx::WriteThrough(m_record_fp.get(), data, static_cast<std::size_t>(pending));
        if (traceShortWrite && !written) {
            VX_TRACE("CRecordTask::RecordOneVideoFrame", this, "fwrite(size=%d) return %d", pending, 0);
        }
        // The lost bytes leave a hole that the index and sizes would not know of: the file is given up,
        // under its temporary name, as after a failed piece.
        if (!written) CloseRecordFile();
    }
    m_memfile.Seek(0, 0);
    m_pending_ts_known = false;
}

void CRecordTask::FlushPendingIfDue(const double* ts) {
    vx::CAutoLock lock(m_cs);
    if (!m_record_fp || m_memfile.Tell() <= 0) return;
    bool due = vx::TickCount() - m_pending_tick >= kFlushEveryMs;
    if (ts != nullptr) {
        if (!m_pending_ts_known) {
            m_pending_ts = *ts;
            m_pending_ts_known = true;
        } else if (std::fabs(*ts - m_pending_ts) >= kFlushEveryMs) {
            due = true;
        }
    }
    if (due) FlushMemFile(false);
}

// Appends one chunk (id, length, optional configuration bytes, frame) to the memory buffer. Every piece is
// attempted; false when any was not taken whole, and the file is closed because its chunk is lost.
bool CRecordTask::AppendChunk(const char* fcc, const BYTE* vol, std::int32_t volLen, const BYTE* data,
                              std::int32_t length) {
    if (m_memfile.Tell() == 0) m_pending_tick = vx::TickCount();
    bool ok = true;
    if (m_memfile.Write(fcc, 1, 4) != 4) {
        VX_TRACE("CRecordTask::AppendChunk", this, "write flag_xxdc failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    BYTE len[4];
    vx::PutLE32(len, static_cast<std::uint32_t>(volLen + length));
    if (m_memfile.Write(len, 1, 4) != 4) {
        VX_TRACE("CRecordTask::AppendChunk", this, "write len failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    if (volLen > 0 && m_memfile.Write(vol, 1, static_cast<std::size_t>(volLen)) != static_cast<std::size_t>(volLen)) {
        VX_TRACE("CRecordTask::AppendChunk", this, "write vol data failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    if (length > 0 && m_memfile.Write(data, 1, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length)) {
        VX_TRACE("CRecordTask::AppendChunk", this, "write frame data failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    static const BYTE kPadByte = 0;
    if (((volLen + length) & 1) != 0 && m_memfile.Write(&kPadByte, 1, 1) != 1) {
        VX_TRACE("CRecordTask::AppendChunk", this, "write pad byte failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    if (!ok) CloseRecordFile();
    return ok;
}

int CRecordTask::RecordOneVideoFrame(int key, const BYTE* data, int length) {
    vx::CAutoLock lock(m_cs);
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    if (m_got_key_frame == 0) {
        if (key == 0) return -1;
        m_got_key_frame = 1;
    }
    const bool first = videoframes == 0;
    const std::int32_t volLen = first ? m_vol_len : 0;
    if (!first && FrameWouldOverflow(ChunkSpan(length))) {
        m_file_full = true;  // the thread ends this file and begins the next, as at a time split
        return -9;
    }
    if (m_record_fp && static_cast<std::int64_t>(m_memfile.Tell()) + length > kChunkBufferBytes) FlushMemFile(true);
    if (!m_record_fp) return first ? -3 : -6;
    AppendChunk("00dc", m_vol, volLen, data, length);
    if (!m_record_fp) return first ? -3 : -6;
    const std::int32_t chunkLength = volLen + length;
    videoframes += 1;
    videolen += static_cast<std::int32_t>(ChunkSpan(chunkLength));
    const std::uint32_t flags = first || key != 0 ? vx::avi::kIndexKeyFrame : 0;
    if (AddAVIIndex(MakeFourCC("00dc"), flags, static_cast<std::uint32_t>(chunkLength)) < 0) {
        VX_TRACE("CRecordTask::RecordOneVideoFrame", this, "AddAVIIndex failed!\r\n");
        if (first) return -4;
        return key != 0 ? -7 : -8;
    }
    return 0;
}

int CRecordTask::RecordOneAudioFrame(const BYTE* data, int length) {
    vx::CAutoLock lock(m_cs);
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    if (videoframes < 1) {
        VX_TRACE("CRecordTask::RecordOneAudioFrame", this, "first frame must be video!\r\n");
        return -1;
    }
    if (FrameWouldOverflow(ChunkSpan(length))) {
        m_file_full = true;
        return -9;
    }
    if (m_record_fp) {
        if (static_cast<std::int64_t>(m_memfile.Tell()) + length > kChunkBufferBytes) FlushMemFile(false);
        AppendChunk("01wb", nullptr, 0, data, length);
    } else {
        VX_TRACE("CRecordTask::RecordOneAudioFrame", this, "m_record_fp==NULL Error!");
    }
    if (!m_record_fp) return -2;
    audioframes += 1;
    audiolen += static_cast<std::int32_t>(ChunkSpan(length));
    m_audio_payload += length;
    if (AddAVIIndex(MakeFourCC("01wb"), vx::avi::kIndexKeyFrame, static_cast<std::uint32_t>(length)) < 0) {
        VX_TRACE("CRecordTask::RecordOneAudioFrame", this, "AddAVIIndex failed!\r\n");
        return -3;
    }
    return 0;
}

int CRecordTask::AddAVIIndex(std::uint32_t ckid, std::uint32_t flags, std::uint32_t length) {
    vx::CAutoLock lock(m_cs);
    std::unique_ptr<AVI_IDX1_NODE> node(new (std::nothrow) AVI_IDX1_NODE());
    if (!node) {
        VX_TRACE("CRecordTask::AddAVIIndex", this, "new AVI_IDX1_ENTRY failed! errno = %d\r\n", vx::LastErrorNumber());
        // The chunk is in the file all the same: later entries must skip it.
        m_idx1_gap += static_cast<std::uint32_t>(ChunkSpan(length));
        return -1;
    }
    node->entry.ckid = ckid;
    node->entry.dwFlags = flags;
    node->entry.dwChunkLength = length;
    // Each chunk's real place after "movi": the previous one's, its head, its data and its pad byte. The
    // entry's length stays the data length without the pad.
    node->entry.dwChunkOffset =
        (m_pIdx1Tail == nullptr ? 4u
                                : m_pIdx1Tail->entry.dwChunkOffset +
                                      static_cast<std::uint32_t>(ChunkSpan(m_pIdx1Tail->entry.dwChunkLength))) +
        m_idx1_gap;
    m_idx1_gap = 0;
    AVI_IDX1_NODE* const added = node.get();
    if (m_pIdx1Tail == nullptr) {
        pHead = std::move(node);
    } else {
        m_pIdx1Tail->next = std::move(node);
    }
    m_pIdx1Tail = added;
    idx1_entry_count += 1;
    m_idx1_size += 16;
    return 0;
}

int CRecordTask::WriteAVIIndex() {
    vx::CAutoLock lock(m_cs);
    if (idx1_entry_count < 1) {
        VX_TRACE("CRecordTask::WriteAVIIndex", this, "bad entry count: %d.\r\n", idx1_entry_count);
        return -1;
    }
    reclen = videolen + audiolen;
    if (reclen % 4 != 0) {
        const std::int32_t pad = 4 - reclen % 4;
        reclen += pad;
        if (m_record_fp) {
            static const BYTE kPad[3] = {0xFF, 0xFF, 0xFF};
            if (!WriteToFile(kPad, static_cast<std::size_t>(pad))) {
                VX_TRACE("CRecordTask::WriteAVIIndex", this, "write pading bytes failed, errno=%d\r\n",
                         vx::LastErrorNumber());
                CloseRecordFile();
            }
        }
        if (!m_record_fp) return -1;
    }
    const std::size_t indexLength = 8 + 16 * static_cast<std::size_t>(idx1_entry_count);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[indexLength]);
    if (!buffer) {
        VX_TRACE("CRecordTask::WriteAVIIndex", this, "memory is not enough! index_length=%d\r\n",
                 static_cast<int>(indexLength));
        return -1;
    }
    std::memcpy(buffer.get(), m_idx1_fcc, 4);
    vx::PutLE32(buffer.get() + 4, static_cast<std::uint32_t>(m_idx1_size));
    std::int32_t copied = 0;
    for (const AVI_IDX1_NODE* node = pHead.get(); node != nullptr; node = node->next.get()) {
        if (copied >= idx1_entry_count) {
            VX_TRACE("CRecordTask::WriteAVIIndex", this, "bad entry count!\r\n");
            break;
        }
        node->entry.WriteTo(buffer.get() + 8 + 16 * static_cast<std::size_t>(copied));
        ++copied;
    }
    if (m_record_fp) {
        if (WriteToFile(buffer.get(), indexLength)) {
            m_idx1_written = true;
        } else {
            VX_TRACE("CRecordTask::WriteAVIIndex", this, "write avi index failed, errno=%d\r\n", vx::LastErrorNumber());
            CloseRecordFile();
        }
    }
    FreeIndex();
    return m_record_fp ? 0 : -1;
}

bool CRecordTask::VideoFrameWouldFill(double ts) {
    vx::CAutoLock lock(m_cs);
    return videoframes > 0 && !m_unordered_stamps && m_slots.Gap(ts) > 0;
}

int CRecordTask::RecordVideoFrameAt(int key, const BYTE* data, int length, double ts, bool fill) {
    vx::CAutoLock lock(m_cs);
    // A frame the writer drops (before the file's first key frame) takes no slot.
    if (m_got_key_frame == 0 && key == 0) return RecordOneVideoFrame(key, data, length);
    if (videoframes > 0 && m_ts_frames > 0 && !(ts > m_last_video_ts)) m_unordered_stamps = true;
    const std::int32_t empty = m_slots.EmptyBefore(ts, fill && !m_unordered_stamps);
    if (videoframes > 0) {
        for (std::int32_t i = 0; i < empty; ++i) {
            if (RecordOneVideoFrame(0, nullptr, 0) != 0) break;
            ++m_empty_frames;
        }
    }
    const int result = RecordOneVideoFrame(key, data, length);
    if (result == 0) NoteVideoTime(ts);
    return result;
}

void CRecordTask::NoteVideoTime(double ts) {
    if (m_ts_frames == 0) m_first_video_ts = ts;
    m_last_video_ts = ts;
    ++m_ts_frames;
}

int CRecordTask::UpdateAVIHeader() {
    vx::CAutoLock lock(m_cs);
    const std::uint32_t seconds = (m_end_tick - m_begin_tick) / 1000;
    std::int32_t saved = m_framerate;
    const double span = m_last_video_ts - m_first_video_ts;
    if (m_empty_frames > 0) {
        // Skipped slots were filled on the grid of the configured rate: the file plays at that rate.
        saved = m_framerate;
    } else if (m_ts_frames >= 2 && m_ts_frames == videoframes && span > 0.0 && span < 2147483647.0) {
        // Frames per second of stream time: the pre-record burst at the file's start does not inflate it.
        if (span >= 1000.0) {
            const std::int32_t average = static_cast<std::int32_t>((m_ts_frames - 1) * 1000.0 / span + 0.5);
            VX_TRACE("CRecordTask::UpdateAVIHeader", this, "videoframes=%d, duration=%d s, real video framerate=%d",
                     videoframes, static_cast<int>(span / 1000.0), average);
            saved = average < m_framerate ? m_framerate : average;
        }
    } else if (seconds >= 1) {
        const std::int32_t average = static_cast<std::int32_t>(static_cast<std::uint32_t>(videoframes) / seconds);
        VX_TRACE("CRecordTask::UpdateAVIHeader", this, "videoframes=%d, duration=%d s, real video framerate=%d",
                 videoframes, static_cast<int>(seconds), average);
        saved = average < m_framerate ? m_framerate : average;
    }
    if (saved < 1) saved = 1;  // a frame rate that was never set stays a valid divisor
    if (saved != m_framerate) {
        VX_TRACE("CRecordTask::UpdateAVIHeader", this,
                 "param frame rate is %d,save file frame rate use avg framerate=%d\r\n", m_framerate, saved);
    }
    VX_TRACE("CRecordTask::UpdateAVIHeader", this,
             "reclen=0x%x, videolen=0x%x, audiolen=0x%x,idx1_entry_count=0x%x\r\n", static_cast<unsigned>(reclen),
             static_cast<unsigned>(videolen), static_cast<unsigned>(audiolen), static_cast<unsigned>(idx1_entry_count));
    VX_TRACE("CRecordTask::UpdateAVIHeader", this, "reclen=%d, videolen=%d, audiolen=%d,idx1_entry_count=%d\r\n",
             reclen, videolen, audiolen, idx1_entry_count);
    std::uint8_t* block = nullptr;
    std::uint32_t moviSize = 0;
    if (m_audio_enable != 0) {
        if (!m_pAVIHeader) {
            VX_TRACE("CRecordTask::UpdateAVIHeader", this, "m_pAVIHeader = NULL!\r\n");
            return -1;
        }
        block = m_pAVIHeader->bytes;
        moviSize = vx::avi::kMoviListSizeAV;
        vx::PutLE32(block + vx::avi::kAudioStrhLength, static_cast<std::uint32_t>(audioframes));
        if (m_audio_type == 1) {
            vx::PutLE32(block + vx::avi::kAudioAvgBytesPerSec,
                        vx::avi::AacByteRate(static_cast<std::uint64_t>(m_audio_payload),
                                             static_cast<std::uint32_t>(audioframes), m_audio_samplerate));
        }
    } else {
        if (!m_pAVIHeaderVideo) {
            VX_TRACE("CRecordTask::UpdateAVIHeader", this, "m_pAVIHeaderVideo = NULL!\r\n");
            return -2;
        }
        block = m_pAVIHeaderVideo->bytes;
        moviSize = vx::avi::kMoviListSizeVideo;
    }
    const std::uint32_t rec = static_cast<std::uint32_t>(reclen);
    std::uint32_t riff = HeaderBlockSize() - 8 + rec;
    if (m_idx1_written) riff += 8 + static_cast<std::uint32_t>(m_idx1_size);
    vx::PutLE32(block + vx::avi::kAvihTotalFrames, static_cast<std::uint32_t>(videoframes));
    vx::PutLE32(block + vx::avi::kVideoStrhLength, static_cast<std::uint32_t>(videoframes));
    vx::PutLE32(block + moviSize, rec + 4);
    vx::PutLE32(block + vx::avi::kRiffSize, riff);
    vx::PutLE32(block + vx::avi::kAvihMicroSecPerFrame, static_cast<std::uint32_t>(1000000 / saved));
    vx::PutLE32(block + vx::avi::kVideoStrhRate, static_cast<std::uint32_t>(saved));
    return 0;
}

int CRecordTask::WriteAVIHeader() {
    vx::CAutoLock lock(m_cs);
    if (!m_record_fp) return -1;
    bool ok = false;
    if (m_audio_enable != 0) {
        ok = m_pAVIHeader && WriteToFile(m_pAVIHeader->bytes, AVI_FILE_HEADER_AV::kSize);
    } else {
        ok = m_pAVIHeaderVideo && WriteToFile(m_pAVIHeaderVideo->bytes, AVI_FILE_HEADER_VIDEO::kSize);
    }
    if (!ok) {
        VX_TRACE("CRecordTask::WriteAVIHeader", this, "write avi header failed, errno=%d\r\n", vx::LastErrorNumber());
        CloseRecordFile();
        return -1;
    }
    return 0;
}

int CRecordTask::RecordEnd() {
    vx::CAutoLock lock(m_cs);
    m_end_tick = vx::TickCount();
    if (m_record_fp) FlushMemFile(false);
    if (WriteAVIIndex() < 0) VX_TRACE("CRecordTask::RecordEnd", this, "write avi index failed!\n");
    if (m_record_fp) std::rewind(m_record_fp.get());
    UpdateAVIHeader();
    if (WriteAVIHeader() < 0) VX_TRACE("CRecordTask::RecordEnd", this, "write avi header failed!\n");
    VX_TRACE("CRecordTask::RecordEnd", this, "write finished. start flush and closing...\n");
    if (m_record_fp) {
        StallIfAskedForTesting();
        // The data on the disk before the final name is: after a power cut a final name means a whole file.
        // Here, on the record thread after the file's last write, no host call waits for it.
        const bool synced = vx::SyncFileData(m_record_fp.get());
        const int syncError = vx::LastErrorNumber();
        const bool closed = std::fclose(m_record_fp.release()) == 0;
        const std::string base = GetStorageBase();
        const std::string tmpPath = base + vx::kPathSeparator + GetFileName() + ".tmp";
        if (!synced) {
            VX_TRACE("CRecordTask::RecordEnd", this,
                     "sync to disk failed, errno=%d: the file keeps its temporary name %s\r\n", syncError,
                     tmpPath.c_str());
        } else if (!closed) {
            // The last bytes may not have reached the disk: the file keeps its temporary name.
            VX_TRACE("CRecordTask::RecordEnd", this, "fclose failed, errno=%d\r\n", vx::LastErrorNumber());
        } else if (!RenameToFinalName(base, tmpPath)) {
            VX_TRACE("CRecordTask::RecordEnd", this, "rename %s failed, errno=%d\r\n", tmpPath.c_str(),
                     vx::LastErrorNumber());
        } else if (!vx::SyncFolder(base)) {
            VX_TRACE("CRecordTask::RecordEnd", this, "folder sync failed, errno=%d: %s\r\n", vx::LastErrorNumber(),
                     base.c_str());
        }
        m_writer_lock.Reset();
        ReleaseReservedPath();
    }
    if (m_thread_running.load() == 1) {
        PostProcess(0, GetFilePath(), "new RECORD_PROCESS_MSG_ENTRY = NULL !!!!!!\n");
    }
    VX_TRACE("CRecordTask::RecordEnd", this, "video frame = %d, audio frame = %d\n", videoframes, audioframes);
    m_got_key_frame = 0;
    return 0;
}
