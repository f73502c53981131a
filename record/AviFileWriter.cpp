// The AVI file writer: header block, buffered frame chunks, padding, idx1 index, final header, rename, and
// the file-begun / file-ended notifications.
// Trace texts here are the system's own, spelling included ("pading"): they stay as they are.
#include "record/AviFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ByteOrder.h"
#include "platform/Durable.h"
#include "platform/ErrorNumber.h"
#include "platform/File.h"
#include "platform/Storage.h"
#include "platform/Time.h"
#include "record/AacConfig.h"
#include "record/FrameRate.h"
#include "trace/debug_util.h"

namespace {

// Pending chunks reach the file at least this often, by the wall clock and by the stream's own time stamps
// (the pre-record frames at a file's start come in a burst): a killed process loses less than a second.
constexpr std::uint32_t kFlushEveryMs = 500;

}  // namespace

// Both atomics are kept by reference, so their owner must outlive the writer. Without a trace
// object the writer's own address names the traces, and m_names is given the same one.
CAviFileWriter::CAviFileWriter(const std::atomic<std::int32_t>& running, const std::atomic<std::int32_t>& fileId,
                               const void* traceObject)
    : m_running(running),
      m_file_id(fileId),
      m_trace(traceObject != nullptr ? traceObject : this),
      m_memfile(nullptr, kChunkBufferBytes),
      m_names(m_trace) {
    m_memfile.Seek(0, 0);
}

// Only closes: no index, final header or rename, so a file still open here stays under its
// temporary name. The reserved path goes last, after the handle that was using it.
CAviFileWriter::~CAviFileWriter() {
    CloseRecordFile();
    m_names.ReleaseReservedPath();
}

// Prepares for a new run. The storage folder and the configuration bytes are cleared too, so both
// have to be set after this call, not before it.
void CAviFileWriter::Load(const AviFileFormat& format) {
    vx::CAutoLock lock(m_cs);
    m_format = format;
    // A stale file of a finished run is closed rather than forgotten.
    CloseRecordFile();
    m_names.ReleaseReservedPath();
    m_pAVIHeader.reset();
    m_pAVIHeaderVideo.reset();
    m_index.Clear();
    m_file = {};
    m_vol_len = 0;
    // A configuration learned from the previous run's ADTS headers must not reach this run's file
    // headers.
    m_aac_config_known = false;
    m_names.Clear();
}

// Keeps the configuration bytes that AddVideo puts in front of the first video frame of each file.
// Data longer than m_vol is cut to its size; null or empty data clears what was kept and returns
// -1.
int CAviFileWriter::SetVolData(const BYTE* data, int length) {
    if (data == nullptr || length < 1) {
        m_vol_len = 0;
        return -1;
    }
    const int n = length < static_cast<int>(sizeof m_vol) ? length : static_cast<int>(sizeof m_vol);
    std::memcpy(m_vol, data, static_cast<std::size_t>(n));
    m_vol_len = n;
    return 1;
}

// Final release of the file, header blocks, index and chunk buffer. An open file is closed as it
// stands, without idx1 or rename; End must have run before if it is to be finished.
void CAviFileWriter::Close() {
    vx::CAutoLock lock(m_cs);
    if (m_record_fp) {
        VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() before fclose(m_record_fp).\n");
        CloseRecordFile();
        m_names.ReleaseReservedPath();
        VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() fclose(m_record_fp) OK.\n");
    }
    if (m_pAVIHeader) {
        VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() before delete m_pAVIHeader.\n");
        m_pAVIHeader.reset();
        VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() delete m_pAVIHeader OK.\n");
    }
    if (m_pAVIHeaderVideo) {
        VX_TRACE("CRecordTask::~CRecordTask", m_trace,
                 "CRecordTask::~CRecordTask() before delete m_pAVIHeaderVideo.\n");
        m_pAVIHeaderVideo.reset();
        VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() delete m_pAVIHeaderVideo OK.\n");
    }
    VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() before delete pHead \n");
    m_index.Free();
    m_memfile.Close();
    VX_TRACE("CRecordTask::~CRecordTask", m_trace, "CRecordTask::~CRecordTask() delete pHead OK.\n");
}

CAviFileWriter::Snapshot CAviFileWriter::State() const {
    vx::CAutoLock lock(m_cs);
    Snapshot s;
    // Slices the per-file counters into the snapshot. Everything is copied under one hold of m_cs,
    // so the values belong to the same moment.
    static_cast<FileState&>(s) = m_file;
    s.fileOpen = m_record_fp != nullptr;
    s.indexHead = m_index.HasHead();
    s.indexTail = m_index.HasTail();
    s.idx1_entry_count = m_index.Count();
    s.idx1_size = m_index.Size();
    s.avHeader = m_pAVIHeader != nullptr;
    return s;
}

// The block that matches the current file's kind, or null until InitAVIHeader has made it.
// m_file.withAudio decides here and in HeaderBlockSize, so pointer and size agree.
std::uint8_t* CAviFileWriter::HeaderBytes() {
    if (m_file.withAudio) return m_pAVIHeader ? m_pAVIHeader->bytes : nullptr;
    return m_pAVIHeaderVideo ? m_pAVIHeaderVideo->bytes : nullptr;
}

std::uint32_t CAviFileWriter::HeaderBlockSize() const {
    return static_cast<std::uint32_t>(m_file.withAudio ? AVI_FILE_HEADER_AV::kSize : AVI_FILE_HEADER_VIDEO::kSize);
}

void CAviFileWriter::StallIfAskedForTesting() {
    // The exchange takes the delay and clears it in one step, so one request stalls one write, not
    // all that follow.
    const std::uint32_t ms = m_write_hang_ms.exchange(0);
    if (ms != 0) vx::SleepMs(ms);
}

// Writes straight to the file, past the chunk buffer, so pending chunks must have been flushed
// first. A failure is noted but the file stays open: closing it is left to the caller.
bool CAviFileWriter::WriteToFile(const void* data, std::size_t size) {
    StallIfAskedForTesting();
    if (!m_record_fp) return false;
    if (vx::WriteThrough(m_record_fp.get(), data, size)) return true;
    NoteError(kWriteFailed);
    return false;
}

// Keeps the first error only, as later ones are often its consequences. 0 means none; Begin resets
// it and End returns it.
void CAviFileWriter::NoteError(int error) {
    if (m_file.firstError == 0) m_file.firstError = error;
}

// A null m_record_fp is how the other methods know that the file is finished or given up. The lock
// handle goes after the stream, so the file still counts as live while it is being closed. The
// reserved path is the caller's to release.
void CAviFileWriter::CloseRecordFile() {
    m_record_fp.reset();
    m_writer_lock.Reset();
}

void CAviFileWriter::PostProcess(std::int32_t type, const std::string& path, const char* allocFailText) {
    RECORD_PROCESS_MSG_ENTRY* const entry = NewRecordProcessMsg(type, m_file_id.load(), path.c_str());
    if (entry == nullptr) {
        VX_TRACE("CRecordTask::PostProcess", m_trace, "%s", allocFailText);
        return;
    }
    // The entry passes to the host only when the host accepts it; with no host, or when it
    // refuses, the entry is freed here.
    if (!m_host || !m_host->PostRecordProcess(entry)) FreeRecordProcessMsg(entry);
}

// Makes a fresh header block for the kind of file m_file.withAudio asks for, which must therefore
// be set first. Returns -1 when the audio and video block can't be allocated, -2 for the
// video-only one.
int CAviFileWriter::InitAVIHeader() {
    vx::CAutoLock lock(m_cs);
    // The defaults are stored in m_format itself, so the rest of Begin sees them as well: a width
    // of 0 becomes 704, which then makes the stream number 1 when the type doesn't settle it.
    if (m_format.width < 1) m_format.width = 704;
    if (m_format.height < 1) m_format.height = 576;
    if (m_format.bitrate < 1) m_format.bitrate = 2097152;
    if (m_format.framerate < 1) m_format.framerate = 25;
    if (m_file.withAudio) {
        if (m_pAVIHeader) {
            VX_TRACE("CRecordTask::InitAVIHeader", m_trace, "m_pAVIHeader != NULL!\r\n");
            m_pAVIHeader.reset();
        }
        m_pAVIHeader.reset(new (std::nothrow) AVI_FILE_HEADER_AV());
        if (!m_pAVIHeader) {
            VX_TRACE("CRecordTask::InitAVIHeader", m_trace, "new AVI_FILE_HEADER_AV failed!\r\n");
            return -1;
        }
        init_avi_header(m_pAVIHeader.get(), m_format.videoType, m_format.audioType, m_format.width, m_format.height,
                        m_format.bitrate, m_format.framerate, m_format.audioSamplerate, m_format.audioBits,
                        m_format.audioChannels);
        PutAacConfig();  // what the stream's frames said in an earlier file, also for a file cut off
        return 0;
    }
    if (m_pAVIHeaderVideo) {
        VX_TRACE("CRecordTask::InitAVIHeader", m_trace, "m_pAVIHeaderVideo != NULL!\r\n");
        m_pAVIHeaderVideo.reset();
    }
    m_pAVIHeaderVideo.reset(new (std::nothrow) AVI_FILE_HEADER_VIDEO());
    if (!m_pAVIHeaderVideo) {
        VX_TRACE("CRecordTask::InitAVIHeader", m_trace, "new AVI_FILE_HEADER_VIDEO failed!\r\n");
        return -2;
    }
    init_avi_header_video(m_pAVIHeaderVideo.get(), m_format.videoType, m_format.width, m_format.height,
                          m_format.bitrate, m_format.framerate);
    return 0;
}

void CAviFileWriter::PutAacConfig() {
    if (!m_pAVIHeader || m_format.audioType != AudioCodec::kAac || !m_aac_config_known) return;
    // Overwrites just the two configuration bytes inside the block; the rest of the audio format
    // stays as init_avi_header made it.
    std::memcpy(m_pAVIHeader->bytes + vx::avi::kAudioCodecData, m_aac_config.data(), m_aac_config.size());
}

// Opens the next file: resets the per-file state, builds the header block, creates and locks the
// temporary file, and writes the header. Returns 0, or -1 with no file open. With no storage
// folder set nothing is opened, and the header write then fails.
int CAviFileWriter::Begin(bool withAudio) {
    const vx::LocalTime now = vx::GetLocalTimeNow();
    {
        vx::CAutoLock lock(m_cs);
        // Wipes counters, time stamps and the first error of the last file. The flag and start
        // tick are set afterwards, as InitAVIHeader reads the flag and UpdateAVIHeader measures
        // from the tick.
        m_file = {};
        m_file.withAudio = withAudio;
        m_file.beginTick = vx::TickCount();
    }
    if (InitAVIHeader() < 0) {
        VX_TRACE("CRecordTask::RecordBegin", m_trace, "InitAVIHeader failed!\n");
        return -1;
    }
    m_index.Clear();
    m_slots.Begin(m_format.framerate);
    // A stream type of 1 or 2 is used as it is; for any other the picture size decides. 352x288
    // gives 2, while 640x360 gives 1 because one large side is enough.
    int streamNumber = 2;
    if (m_format.streamType == 1 || m_format.streamType == 2) {
        streamNumber = m_format.streamType;
    } else if (m_format.width >= 640 || m_format.height >= 480) {
        streamNumber = 1;
    }

    const std::string base = m_names.StorageBase();
    {
        vx::CAutoLock lock(m_cs);
        // m_names remembers a single reserved path, so the old one must be released before
        // CreateTempFile reserves another; otherwise it would stay in the process's table.
        CloseRecordFile();
        m_names.ReleaseReservedPath();
    }
    std::string tmpPath;
    if (!base.empty()) {
        char stem[64];
        // A file with audio begun at 09:05:07 on stream 1 gets the stem "090507-av-1", and is
        // written as "090507-av-1.avi.tmp" when that name is free.
        std::snprintf(stem, sizeof stem, m_file.withAudio ? "%02d%02d%02d-av-%d" : "%02d%02d%02d-vv-%d", now.hour,
                      now.minute, now.second, streamNumber);
        vx::CFileHandle file;
        const std::string name = m_names.CreateTempFile(base, stem, &file);
        if (name.empty()) {
            VX_TRACE("CRecordTask::RecordBegin", m_trace, "open %s failed!\n",
                     (base + vx::kPathSeparator + stem + ".avi.tmp").c_str());
            return -1;
        }
        const std::string finalPath = base + vx::kPathSeparator + name;
        // Must be spelled exactly as CAviFileNames builds it: after a failed header this string is
        // compared there to recognise the recording's own leftover.
        tmpPath = finalPath + ".tmp";
        {
            vx::CAutoLock lock(m_cs);
            // The lock tells a repair that this file is live, until it has its final name: a second handle
            // holds it across the close and the rename. A folder without locks still records.
            if (vx::FsTryLockFile(file) != vx::FsLockResult::kLocked || !vx::FsDuplicateFile(file, &m_writer_lock)) {
                VX_TRACE("CRecordTask::RecordBegin", m_trace, "lock %s failed!\n", tmpPath.c_str());
            }
            // The stream takes over the handle, so from here m_record_fp alone owns the open file,
            // apart from the duplicate that holds the lock.
            m_record_fp.reset(vx::FsStreamFromFile(std::move(file), "wb"));
            if (!m_record_fp) {
                m_writer_lock.Reset();
                // Removed while its path is still reserved, so no other recording in this process
                // can take the name in between.
                m_names.RemoveTempFile();  // just created by this task, and empty
                m_names.ReleaseReservedPath();
                VX_TRACE("CRecordTask::RecordBegin", m_trace, "open %s failed!\n", tmpPath.c_str());
                return -1;
            }
        }
        m_names.ForgetLeftTempFile();
        VX_TRACE("CRecordTask::RecordBegin", m_trace, "store file: %s ...\n", tmpPath.c_str());
        // The host is told the final name although the file still has its temporary one. The
        // rename in End may move on to another number, and the message sent there carries the name
        // in force by then. It is posted without m_cs held.
        PostProcess(1, finalPath, "new RECORD_PROCESS_MSG_ENTRY = NULL!!!!!!\n");
    }
    vx::CAutoLock lock(m_cs);
    // Reserves the header's place at the start of the file. End writes a block of the same size
    // over it once the totals are known. On failure WriteAVIHeader has already closed the file.
    if (WriteAVIHeader() < 0) {
        VX_TRACE("CRecordTask::RecordBegin", m_trace, "write avi header failed!\n");
        if (!tmpPath.empty()) {
            // Left closed under its temporary name; a retry of this recording may take that name again.
            m_names.LeaveTempFile(tmpPath);
        }
        return -1;
    }
    // A growth that failed in an earlier file left the buffer without memory, which would refuse every
    // frame of every later file: each file starts with the buffer back, when memory is there again.
    if (m_memfile.GetBuffer(false) == nullptr) m_memfile.Grow(static_cast<std::uint32_t>(m_memfile.Capacity()) + 1u);
    // Drops bytes left from a file that was given up before they were flushed.
    m_memfile.Seek(0, 0);
    return 0;
}

// The whole file length once this chunk, its index entry, the padding and the idx1 head are added must keep
// every 32-bit size field and int counter of the file true.
bool CAviFileWriter::FrameWouldOverflow(std::int64_t chunkBytes) const {
    // Summed in 64 bits so that the check itself can't overflow. Besides the chunk it allows 3
    // bytes of padding, 8 for the idx1 head and 16 for the new index entry: 27 bytes in all. A
    // total equal to the limit still fits.
    const std::int64_t total = static_cast<std::int64_t>(HeaderBlockSize()) + m_file.videolen + m_file.audiolen +
                               chunkBytes + 3 + 8 + static_cast<std::int64_t>(m_index.Size()) + 16;
    return total > static_cast<std::int64_t>(m_file_size_limit.load());
}

// Writes the buffered chunks to the file and empties the buffer. The caller must hold m_cs and
// have checked that the file is open, and must check m_record_fp again afterwards, since a failed
// write closes it.
void CAviFileWriter::FlushMemFile(bool traceShortWrite) {
    const std::int32_t pending = m_memfile.Tell();
    if (pending > 0) {
        StallIfAskedForTesting();
        BYTE* data = m_memfile.GetBuffer(false);
        const bool written =
            data != nullptr && vx::WriteThrough(m_record_fp.get(), data, static_cast<std::size_t>(pending));
        // Read at once, before tracing or closing can change it.
        const int error = vx::LastErrorNumber();
        if (traceShortWrite && !written) {
            VX_TRACE("CRecordTask::RecordOneVideoFrame", m_trace, "fwrite(size=%d) return %d", pending, 0);
        }
        // The lost bytes leave a hole that the index and sizes would not know of: the file is given up,
        // under its temporary name, as after a failed piece.
        if (!written) {
            NoteError(kWriteFailed);
            VX_TRACE("CRecordTask::FlushMemFile", m_trace,
                     "write of %d bytes failed, errno=%d%s: the file is given up under its temporary name\r\n", pending,
                     error, vx::IsDiskFull(error) ? " (disk full)" : "");
            CloseRecordFile();
        }
    }
    // Rewound after a failure too, so lost chunks aren't written later. Forgetting the stamp makes
    // the next FlushIfDue start a new interval.
    m_memfile.Seek(0, 0);
    m_file.pendingTsKnown = false;
}

// Flushes when either clock says that the pending data is old enough; with a null ts only the wall
// clock counts.
void CAviFileWriter::FlushIfDue(const double* ts) {
    vx::CAutoLock lock(m_cs);
    if (!m_record_fp || m_memfile.Tell() <= 0) return;
    bool due = vx::TickCount() - m_file.pendingTick >= kFlushEveryMs;
    if (ts != nullptr) {
        // The first stamp seen after a flush only starts the interval. With calls at 0, 200, 480
        // and 520 ms, the last one flushes because 520 - 0 reaches 500. The absolute difference
        // lets a jump backwards count as well.
        if (!m_file.pendingTsKnown) {
            m_file.pendingTs = *ts;
            m_file.pendingTsKnown = true;
        } else if (std::fabs(*ts - m_file.pendingTs) >= kFlushEveryMs) {
            due = true;
        }
    }
    if (due) FlushMemFile(false);
}

// Appends one chunk (id, length, optional configuration bytes, frame) to the memory buffer. Every piece is
// attempted; false when any was not taken whole, and the file is closed because its chunk is lost.
bool CAviFileWriter::AppendChunk(const char* fcc, const BYTE* vol, std::int32_t volLen, const BYTE* data,
                                 std::int32_t length) {
    // The age of the pending data runs from its first chunk, so the tick is taken only when the
    // buffer is empty.
    if (m_memfile.Tell() == 0) m_file.pendingTick = vx::TickCount();
    bool ok = true;
    if (m_memfile.Write(fcc, 1, 4) != 4) {
        VX_TRACE("CRecordTask::AppendChunk", m_trace, "write flag_xxdc failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    BYTE len[4];
    // The length covers configuration and frame but not the pad byte: 20 + 1001 bytes give 1021,
    // followed by one pad byte.
    vx::PutLE32(len, static_cast<std::uint32_t>(volLen + length));
    if (m_memfile.Write(len, 1, 4) != 4) {
        VX_TRACE("CRecordTask::AppendChunk", m_trace, "write len failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    if (volLen > 0 && m_memfile.Write(vol, 1, static_cast<std::size_t>(volLen)) != static_cast<std::size_t>(volLen)) {
        VX_TRACE("CRecordTask::AppendChunk", m_trace, "write vol data failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    if (length > 0 && m_memfile.Write(data, 1, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length)) {
        VX_TRACE("CRecordTask::AppendChunk", m_trace, "write frame data failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    static const BYTE kPadByte = 0;
    // RIFF chunks start at even offsets, so an odd length needs one more byte.
    if (((volLen + length) & 1) != 0 && m_memfile.Write(&kPadByte, 1, 1) != 1) {
        VX_TRACE("CRecordTask::AppendChunk", m_trace, "write pad byte failed, errno=%d\r\n", vx::LastErrorNumber());
        ok = false;
    }
    // A partly written chunk can't be taken back out, and flushing it would shift all that
    // follows. Closing the file keeps it from being flushed; callers see this from m_record_fp.
    if (!ok) {
        NoteError(kWriteFailed);
        CloseRecordFile();
    }
    return ok;
}

// Adds one frame, of length 0 for an empty one. Returns 0; -1 for bad arguments or a frame before
// the first key frame; -9 when the file is full; -3 or -6 without an open file, for the first or a
// later frame; and -4, -7 or -8 when the index entry fails, for the first, a key or another frame.
int CAviFileWriter::AddVideo(int key, const BYTE* data, int length) {
    vx::CAutoLock lock(m_cs);
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    if (!m_file.gotKeyFrame) {
        if (key == 0) return -1;
        m_file.gotKeyFrame = true;
    }
    // Players need the configuration bytes before the first picture, so each file repeats them in
    // its first video chunk.
    const bool first = m_file.videoframes == 0;
    const std::int32_t volLen = first ? m_vol_len : 0;
    // The first frame is exempt: if it were refused for its size, the next file would refuse it
    // too, and splitting would never end.
    if (!first && FrameWouldOverflow(vx::avi::ChunkSpan(length))) {
        m_file.full = true;  // the thread ends this file and begins the next, as at a time split
        return -9;
    }
    // Empties the buffer before it would pass its normal size. A frame larger than that is still
    // appended afterwards, in one piece.
    if (m_record_fp && static_cast<std::int64_t>(m_memfile.Tell()) + length > kChunkBufferBytes) FlushMemFile(true);
    // Tested after the flush and again after the append, as either may have closed the file.
    if (!m_record_fp) return first ? -3 : -6;
    AppendChunk("00dc", m_vol, volLen, data, length);
    if (!m_record_fp) return first ? -3 : -6;
    const std::int32_t chunkLength = volLen + length;
    m_file.largestVideo = std::max(m_file.largestVideo, static_cast<std::uint32_t>(chunkLength));
    m_file.videoframes += 1;
    // Counts the chunk as it lies in the file, with head and padding, whether or not it has been
    // flushed yet. The size limit and the final header rest on this sum.
    m_file.videolen += static_cast<std::int32_t>(vx::avi::ChunkSpan(chunkLength));
    const std::uint32_t flags = first || key != 0 ? vx::avi::kIndexKeyFrame : 0;
    if (!AddIndexEntry(MakeFourCC("00dc"), flags, static_cast<std::uint32_t>(chunkLength))) {
        VX_TRACE("CRecordTask::RecordOneVideoFrame", m_trace, "AddAVIIndex failed!\r\n");
        if (first) return -4;
        return key != 0 ? -7 : -8;
    }
    return 0;
}

// Adds one audio frame, only after the file has a video frame. Returns 0, -1 when refused, -9 when
// full, -2 without an open file and -3 when the index entry fails.
int CAviFileWriter::AddAudio(const BYTE* data, int length) {
    vx::CAutoLock lock(m_cs);
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    if (m_file.videoframes < 1) {
        VX_TRACE("CRecordTask::RecordOneAudioFrame", m_trace, "first frame must be video!\r\n");
        return -1;
    }
    // AAC is kept raw: an ADTS header comes off, and what it says is the stream's configuration.
    if (m_format.audioType == AudioCodec::kAac && vx::avi::TakeAdtsHeader(&data, &length, &m_aac_config)) {
        m_aac_config_known = true;
    }
    if (FrameWouldOverflow(vx::avi::ChunkSpan(length))) {
        m_file.full = true;
        return -9;
    }
    if (m_record_fp) {
        if (static_cast<std::int64_t>(m_memfile.Tell()) + length > kChunkBufferBytes) FlushMemFile(false);
        AppendChunk("01wb", nullptr, 0, data, length);
    } else {
        VX_TRACE("CRecordTask::RecordOneAudioFrame", m_trace, "m_record_fp==NULL Error!");
    }
    // Also catches a flush or append that closed the file just above, so a lost frame is not
    // counted.
    if (!m_record_fp) return -2;
    m_file.audioframes += 1;
    m_file.largestAudio = std::max(m_file.largestAudio, static_cast<std::uint32_t>(length));
    m_file.audiolen += static_cast<std::int32_t>(vx::avi::ChunkSpan(length));
    // Two sums are kept: audiolen with chunk heads and padding for the file's size, audioPayload
    // with the sound data alone for the audio totals in the header.
    m_file.audioPayload += length;
    if (!AddIndexEntry(MakeFourCC("01wb"), vx::avi::kIndexKeyFrame, static_cast<std::uint32_t>(length))) {
        VX_TRACE("CRecordTask::RecordOneAudioFrame", m_trace, "AddAVIIndex failed!\r\n");
        return -3;
    }
    return 0;
}

bool CAviFileWriter::AddIndexEntry(std::uint32_t ckid, std::uint32_t flags, std::uint32_t length) {
    if (m_index.Add(ckid, flags, length)) return true;
    VX_TRACE("CRecordTask::AddAVIIndex", m_trace, "new AVI_IDX1_ENTRY failed! errno = %d\r\n", vx::LastErrorNumber());
    return false;
}

// Pads the chunk data and writes idx1 after it. It writes straight to the file, so End flushes the
// buffer first. Returns -1 when there are no entries, no memory or no open file.
int CAviFileWriter::WriteIndex() {
    vx::CAutoLock lock(m_cs);
    if (m_index.Count() < 1) {
        VX_TRACE("CRecordTask::WriteAVIIndex", m_trace, "bad entry count: %d.\r\n", m_index.Count());
        return -1;
    }
    m_file.reclen = m_file.videolen + m_file.audiolen;
    // Rounds the chunk data up to a multiple of 4: 1010 bytes get 2 more and reclen becomes 1012.
    // The padding is part of reclen, so the header's size for the chunk data includes it.
    if (m_file.reclen % 4 != 0) {
        const std::int32_t pad = 4 - m_file.reclen % 4;
        m_file.reclen += pad;
        if (m_record_fp) {
            static const BYTE kPad[3] = {0xFF, 0xFF, 0xFF};
            if (!WriteToFile(kPad, static_cast<std::size_t>(pad))) {
                VX_TRACE("CRecordTask::WriteAVIIndex", m_trace, "write pading bytes failed, errno=%d\r\n",
                         vx::LastErrorNumber());
                CloseRecordFile();
            }
        }
        if (!m_record_fp) return -1;
    }
    // An 8-byte head (the id and the size) and 16 bytes an entry: 3 entries make 56 bytes, written
    // in one call.
    const std::size_t indexLength = 8 + 16 * static_cast<std::size_t>(m_index.Count());
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[indexLength]);
    if (!buffer) {
        VX_TRACE("CRecordTask::WriteAVIIndex", m_trace, "memory is not enough! index_length=%d\r\n",
                 static_cast<int>(indexLength));
        return -1;
    }
    std::memcpy(buffer.get(), "idx1", 4);
    vx::PutLE32(buffer.get() + 4, static_cast<std::uint32_t>(m_index.Size()));
    if (!m_index.CopyTo(buffer.get() + 8, m_index.Count())) {
        VX_TRACE("CRecordTask::WriteAVIIndex", m_trace, "bad entry count!\r\n");
    }
    if (m_record_fp) {
        if (WriteToFile(buffer.get(), indexLength)) {
            // Lets UpdateAVIHeader count the index in the file's size; without it the header
            // declares none.
            m_file.idx1Written = true;
        } else {
            VX_TRACE("CRecordTask::WriteAVIIndex", m_trace, "write avi index failed, errno=%d\r\n",
                     vx::LastErrorNumber());
            CloseRecordFile();
        }
    }
    m_index.Free();
    return m_record_fp ? 0 : -1;
}

// Tells a caller beforehand whether AddVideoAt could put empty frames in front of a frame with
// this stamp: never before the file's first frame, nor once stamps have been out of order.
bool CAviFileWriter::VideoFrameWouldFill(double ts) {
    vx::CAutoLock lock(m_cs);
    return m_file.videoframes > 0 && !m_unordered_stamps && m_slots.Gap(ts) > 0;
}

int CAviFileWriter::AddVideoAt(int key, const BYTE* data, int length, double ts, bool fill) {
    vx::CAutoLock lock(m_cs);
    // A frame the writer drops (before the file's first key frame) takes no slot.
    if (!m_file.gotKeyFrame && key == 0) return AddVideo(key, data, length);
    // A stamp equal to the last one counts as unordered too: 40, 80, 80 sets the flag at the third
    // frame. From then on gaps are no longer filled, since stamps that don't rise can't show where
    // frames are missing.
    if (m_file.videoframes > 0 && m_file.tsFrames > 0 && !(ts > m_file.lastVideoTs)) m_unordered_stamps = true;
    // Called for the file's first frame as well, although nothing is filled in front of it.
    const std::int32_t empty = m_slots.EmptyBefore(ts, fill && !m_unordered_stamps);
    if (m_file.videoframes > 0) {
        for (std::int32_t i = 0; i < empty; ++i) {
            // An empty frame is a chunk of length 0 that holds one frame's place in time. If one
            // is refused, filling stops and the real frame gets its own result below.
            if (AddVideo(0, nullptr, 0) != 0) break;
            ++m_file.emptyFrames;
        }
    }
    const int result = AddVideo(key, data, length);
    // Only frames that were written are timed. Empty ones count in videoframes and emptyFrames but
    // not in tsFrames, so the rate calculation can tell them apart.
    if (result == 0) NoteVideoTime(ts);
    return result;
}

void CAviFileWriter::NoteVideoTime(double ts) {
    if (m_file.tsFrames == 0) m_file.firstVideoTs = ts;
    m_file.lastVideoTs = ts;
    ++m_file.tsFrames;
}

// Puts the final totals into the header block in memory; WriteAVIHeader then writes it out. It has
// to run after WriteIndex, which sets reclen and idx1Written, and after End has set endTick.
int CAviFileWriter::UpdateAVIHeader() {
    vx::CAutoLock lock(m_cs);
    vx::avi::FileVideo video;
    video.configured = m_format.framerate;
    video.frames = m_file.videoframes;
    video.stampedFrames = m_file.tsFrames;
    video.firstStamp = m_file.firstVideoTs;
    video.lastStamp = m_file.lastVideoTs;
    video.emptyFrames = m_file.emptyFrames;
    video.clockMs = m_file.endTick - m_file.beginTick;
    const vx::avi::DeclaredRate saved = vx::avi::FileFrameRate(video, m_trace);
    // The trace rounds to a whole number, so 2997/100 shows as (2997 + 50) / 100 = 30, while the
    // header gets the exact rate and scale.
    if (saved.scale != 1 || saved.rate != static_cast<std::uint32_t>(m_format.framerate)) {
        VX_TRACE("CRecordTask::UpdateAVIHeader", m_trace,
                 "param frame rate is %d,save file frame rate use avg framerate=%d\r\n", m_format.framerate,
                 static_cast<int>((saved.rate + saved.scale / 2) / saved.scale));
    }
    VX_TRACE("CRecordTask::UpdateAVIHeader", m_trace,
             "reclen=0x%x, videolen=0x%x, audiolen=0x%x,idx1_entry_count=0x%x\r\n",
             static_cast<unsigned>(m_file.reclen), static_cast<unsigned>(m_file.videolen),
             static_cast<unsigned>(m_file.audiolen), static_cast<unsigned>(m_index.Count()));
    VX_TRACE("CRecordTask::UpdateAVIHeader", m_trace, "reclen=%d, videolen=%d, audiolen=%d,idx1_entry_count=%d\r\n",
             m_file.reclen, m_file.videolen, m_file.audiolen, m_index.Count());
    std::uint8_t* const block = HeaderBytes();
    if (block == nullptr) {
        VX_TRACE("CRecordTask::UpdateAVIHeader", m_trace,
                 m_file.withAudio ? "m_pAVIHeader = NULL!\r\n" : "m_pAVIHeaderVideo = NULL!\r\n");
        return m_file.withAudio ? -1 : -2;
    }
    if (m_file.withAudio) PutAacConfig();
    vx::avi::FileTotals totals;
    totals.videoFrames = static_cast<std::uint32_t>(m_file.videoframes);
    totals.audioFrames = static_cast<std::uint32_t>(m_file.audioframes);
    totals.audioBytes = static_cast<std::uint64_t>(m_file.audioPayload);
    totals.moviBytes = static_cast<std::uint32_t>(m_file.reclen);
    totals.idx1Bytes = m_file.idx1Written ? 8 + static_cast<std::uint32_t>(m_index.Size()) : 0;
    totals.largestVideo = m_file.largestVideo;
    totals.largestAudio = m_file.largestAudio;
    vx::avi::SetBlockFrameRate(block, saved.rate, saved.scale);
    vx::avi::FinishBlock(block, m_file.withAudio, totals);
    return 0;
}

// Writes the block at the current file position, so the stream must be at its start: newly created
// in Begin, rewound in End. A failure closes the file.
int CAviFileWriter::WriteAVIHeader() {
    vx::CAutoLock lock(m_cs);
    if (!m_record_fp) return -1;
    const std::uint8_t* const block = HeaderBytes();
    const bool ok = block != nullptr && WriteToFile(block, HeaderBlockSize());
    if (!ok) {
        VX_TRACE("CRecordTask::WriteAVIHeader", m_trace, "write avi header failed, errno=%d\r\n",
                 vx::LastErrorNumber());
        CloseRecordFile();
        return -1;
    }
    return 0;
}

// Finishes the file: flush, index, header, then sync and rename. Later steps still run after a
// failure, but those that need the file are skipped once it is closed. Returns the first error
// noted, or 0.
int CAviFileWriter::End() {
    vx::CAutoLock lock(m_cs);
    m_file.endTick = vx::TickCount();
    if (m_record_fp) FlushMemFile(false);
    if (WriteIndex() < 0) VX_TRACE("CRecordTask::RecordEnd", m_trace, "write avi index failed!\n");
    // The final header has the size of the one Begin wrote, so it replaces that one without
    // touching the first chunk.
    if (m_record_fp) std::rewind(m_record_fp.get());
    UpdateAVIHeader();
    if (WriteAVIHeader() < 0) VX_TRACE("CRecordTask::RecordEnd", m_trace, "write avi header failed!\n");
    VX_TRACE("CRecordTask::RecordEnd", m_trace, "write finished. start flush and closing...\n");
    if (m_record_fp) SyncCloseAndRename();
    // Sent after the rename, so the path has the number the file really got. It also goes out for
    // a file that was given up; the return value tells the two apart.
    if (m_running.load() == 1) {
        PostProcess(0, m_names.FilePath(), "new RECORD_PROCESS_MSG_ENTRY = NULL !!!!!!\n");
    }
    VX_TRACE("CRecordTask::RecordEnd", m_trace, "video frame = %d, audio frame = %d\n", m_file.videoframes,
             m_file.audioframes);
    // Frames that come before the next Begin are dropped again until a key frame. The other
    // counters stay readable through State.
    m_file.gotKeyFrame = false;
    return m_file.firstError;
}

// The closing steps of a file that is still whole: a step that fails leaves it under its temporary name.
void CAviFileWriter::SyncCloseAndRename() {
    StallIfAskedForTesting();
    // The data on the disk before the final name is: after a power cut a final name means a whole file.
    // Here, on the record thread after the file's last write, no host call waits for it.
    const bool synced = vx::SyncFileData(m_record_fp.get());
    // Saved now because fclose may change the error number before it is traced.
    const int syncError = vx::LastErrorNumber();
    // release() hands the stream over, so the smart pointer doesn't close it a second time.
    const bool closed = std::fclose(m_record_fp.release()) == 0;
    if (!synced) NoteError(kSyncFailed);
    if (!closed) NoteError(kCloseFailed);
    const std::string base = m_names.StorageBase();
    const std::string tmpPath = base + vx::kPathSeparator + m_names.FileName() + ".tmp";
    if (!synced) {
        VX_TRACE("CRecordTask::RecordEnd", m_trace,
                 "sync to disk failed, errno=%d: the file keeps its temporary name %s\r\n", syncError, tmpPath.c_str());
    } else if (!closed) {
        // The last bytes may not have reached the disk: the file keeps its temporary name.
        VX_TRACE("CRecordTask::RecordEnd", m_trace, "fclose failed, errno=%d\r\n", vx::LastErrorNumber());
    } else if (!m_names.RenameToFinalName(base)) {
        NoteError(kRenameFailed);
        VX_TRACE("CRecordTask::RecordEnd", m_trace, "rename %s failed, errno=%d\r\n", tmpPath.c_str(),
                 vx::LastErrorNumber());
    } else if (!m_names.SyncFolder()) {
        NoteError(kSyncFailed);
        VX_TRACE("CRecordTask::RecordEnd", m_trace, "folder sync failed, errno=%d: %s\r\n", vx::LastErrorNumber(),
                 base.c_str());
    }
    // Lock and reservation are held until the rename is over, so neither a repair nor another
    // recording in this process takes the temporary file for a free one.
    m_writer_lock.Reset();
    m_names.ReleaseReservedPath();
}
