// Record task: parameters, names, reader release and teardown.
#include "record/RecordTask.h"

#include <cstring>
#include <utility>

#include "platform/Storage.h"
#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

// Given no buffer, the memory file allocates a non-zero kChunkBufferBytes at once and retries
// until it succeeds, so construction can block while memory is short.
CRecordTask::CRecordTask(const RECORD_TASK_PARAM* param, std::shared_ptr<CRecordHostLink> ctrl, int streamType)
    : m_memfile(nullptr, kChunkBufferBytes) {
    m_storage_base[0] = '\0';
    m_file_name[0] = '\0';
    m_stream_type = -1;
    SetTaskParam(param, std::move(ctrl), streamType);
    m_thread_done.store(1);
    // The memory file already reports kChunkBufferBytes as its size, so until writes pass that
    // mark only the position shows how much has been collected.
    m_memfile.Seek(0, 0);
}

// Stops the thread first, then closes its handle, and only then takes m_cs to release the file,
// headers and index.
CRecordTask::~CRecordTask() {
    VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() \n");
    // The record thread holds its own reference, so the last one can be dropped on that thread: it must
    // not wait for itself.
    if (m_thread_running.load() == 1 && m_run_thread_id.load() != vx::CurrentThreadId()) {
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() before Stop.\n");
        Stop();
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() Stop OK!\n");
    }
    // Does nothing if the handle has already been taken, because CloseThreadHandle leaves null
    // behind.
    CloseThreadHandle();
    vx::CAutoLock lock(m_cs);
    if (m_record_fp) {
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() before fclose(m_record_fp).\n");
        CloseRecordFile();
        ReleaseReservedPath();
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() fclose(m_record_fp) OK.\n");
    }
    if (m_pAVIHeader) {
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() before delete m_pAVIHeader.\n");
        m_pAVIHeader.reset();
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() delete m_pAVIHeader OK.\n");
    }
    if (m_pAVIHeaderVideo) {
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() before delete m_pAVIHeaderVideo.\n");
        m_pAVIHeaderVideo.reset();
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() delete m_pAVIHeaderVideo OK.\n");
    }
    VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() before delete pHead \n");
    // Must be explicit: leaving the chain to pHead's own destructor would bring back the recursion
    // that FreeIndex avoids.
    FreeIndex();
    m_memfile.Close();
    VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() delete pHead OK.\n");
}

// Loads the parameters and resets the task for a new run; a null param counts as a record of
// defaults. Call it only when no record thread is running, because it clears the running flag and
// the thread id without stopping anything. It also empties the storage base and file name, so
// those must be set afterwards.
int CRecordTask::SetTaskParam(const RECORD_TASK_PARAM* param, std::shared_ptr<CRecordHostLink> ctrl, int streamType) {
    static const RECORD_TASK_PARAM kNone{};
    const RECORD_TASK_PARAM& p = param != nullptr ? *param : kNone;

    m_stream_type = streamType;
    m_thread_done.store(1);
    m_got_key_frame = 0;

    m_audio_enable = p.audio_enable;
    m_width = p.width;
    m_height = p.height;
    m_framerate = p.framerate;
    m_bitrate = p.bitrate;
    m_pre_seconds = p.pre_seconds;
    m_max_file_seconds = p.max_file_seconds;
    task_duration = p.duration;
    m_pVideoRingBuffer = p.pVideoRingBuffer;
    m_pAudioRingBuffer = p.pAudioRingBuffer;
    VX_TRACE("CRecordTask::SetTaskParam", this,
             "CRecordTask->SetTaskParam():\naudio_enable = %d, \nwidth  =%d, \nheight =%d, \nbitrate=%d, "
             "\nframerate  = %d, \npre_seconds= %d, \nduration   = %d, \nmax_file_seconds = %d,\n",
             p.audio_enable, p.width, p.height, p.bitrate, p.framerate, p.pre_seconds, p.duration, p.max_file_seconds);

    m_pCtrl = std::move(ctrl);
    // These values stay when a parameter record is absent or its codec is not recognised. As 0
    // also stands for MP4V and PCMU, the fields alone can't tell those cases apart.
    m_video_type = 0;
    m_audio_type = 0;

    if (p.pVideoParam == nullptr && p.pAudioParam == nullptr) {
        VX_TRACE("CRecordTask::SetTaskParam", this, "pEntry is NULL!\n");
    } else {
        if (p.pVideoParam != nullptr) {
            const char* codec = p.pVideoParam->codec;
            // The name may stand anywhere in the codec string, but its case must match: "h264" is
            // not recognised. The first test that succeeds decides, so a string with both MP4V and
            // H264 gives 0.
            if (std::strstr(codec, "MP4V") != nullptr) {
                m_video_type = 0;
                VX_TRACE("CRecordTask::SetTaskParam", this, "video type is MPEG4!\n");
            } else if (std::strstr(codec, "H264") != nullptr) {
                m_video_type = 1;
                VX_TRACE("CRecordTask::SetTaskParam", this, "video type is H264!\n");
            } else if (std::strstr(codec, "H265") != nullptr) {
                m_video_type = 2;
                VX_TRACE("CRecordTask::SetTaskParam", this, "video type is H265!\n");
            } else {
                VX_TRACE("CRecordTask::SetTaskParam", this, "unkown video codec: %s\n", codec);
            }
        } else {
            VX_TRACE("CRecordTask::SetTaskParam", this, "pItem->pVideoParam is NULL!\n");
        }
        if (p.pAudioParam != nullptr) {
            const AUDIO_PARAM& audio = *p.pAudioParam;
            if (std::strstr(audio.codec, "PCMU") != nullptr) {
                m_audio_type = 0;
                VX_TRACE("CRecordTask::SetTaskParam", this, "audio type is G711!\n");
            } else if (std::strstr(audio.codec, "MPEG4-GENERIC") != nullptr) {
                m_audio_type = 1;
                VX_TRACE("CRecordTask::SetTaskParam", this, "audio type is AAC!\n");
            } else {
                VX_TRACE("CRecordTask::SetTaskParam", this, "unkown audio codec: %s\n", audio.codec);
            }
            // The format values are taken over even when the codec name was not recognised.
            m_audio_samplerate = audio.samplerate;
            m_audio_bits = audio.bits;
            m_audio_channels = audio.channels;
        } else {
            VX_TRACE("CRecordTask::SetTaskParam", this, "pItem->pAudioParam is NULL!\n");
        }
    }

    // Per-run state. A stale handle of a finished run is closed rather than forgotten.
    ReleaseFileState();
    videoframes = videolen = audioframes = audiolen = reclen = 0;
    m_vol_len = 0;
    m_idx1_size = 0;
    idx1_entry_count = 0;
    m_thread_running.store(0);
    CloseThreadHandle();
    // With the id at 0, ReleaseReaders unregisters nothing, so an earlier run's readers have to be
    // released before SetTaskParam is called.
    m_thread_id.store(0);
    m_reader_id = 0;
    m_file_full = false;
    m_left_tmp_path.clear();
    m_idx1_written = false;
    {
        vx::CAutoLock names(m_name_cs);
        m_storage_base[0] = '\0';
        m_file_name[0] = '\0';
    }
    // Four bytes only: a chunk tag in an AVI file has no terminator.
    std::memcpy(m_idx1_fcc, "idx1", 4);
    return 0;
}

// Drops everything tied to the current file under one hold of m_cs, closing the file before its
// reserved path is released.
void CRecordTask::ReleaseFileState() {
    vx::CAutoLock lock(m_cs);
    CloseRecordFile();
    ReleaseReservedPath();
    m_pAVIHeader.reset();
    m_pAVIHeaderVideo.reset();
    FreeIndex();
}

// Each move empties the old head's next before that node is deleted, so a deletion frees one node
// and never the rest of the chain. Both callers hold m_cs.
void CRecordTask::FreeIndex() {
    // One node at a time: letting the chain's destructors recurse would overflow the stack on long files.
    while (pHead) pHead = std::move(pHead->next);
    // The tail pointed at a node that is now freed.
    m_pIdx1Tail = nullptr;
}

// A null or overlong path is refused and the previous base stays in force.
void CRecordTask::SetStorageBase(const char* path) {
    if (path == nullptr) {
        VX_TRACE("CRecordTask::SetStorageBase", this, "path is NULL!\n");
        return;
    }
    const std::size_t len = std::strlen(path);
    // A length equal to the limit is refused too, since the terminator needs a byte: the longest
    // accepted path has MAX_STORAGE_BASE - 1 characters.
    if (len >= static_cast<std::size_t>(MAX_STORAGE_BASE)) {
        VX_TRACE("CRecordTask::SetStorageBase", this, "path length = %d is longer than MAX_STORAGE_BASE=%d!\n",
                 len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len), MAX_STORAGE_BASE);
        return;
    }
    vx::CAutoLock names(m_name_cs);
    std::memcpy(m_storage_base, path, len + 1);
}

// Data longer than m_vol is cut to fit and still returns 1. Null or empty input returns -1 and
// sets only the length to 0, so m_vol must be read no further than m_vol_len.
int CRecordTask::SetVolData(const BYTE* data, int length) {
    if (data == nullptr || length < 1) {
        m_vol_len = 0;
        return -1;
    }
    const int n = length < static_cast<int>(sizeof m_vol) ? length : static_cast<int>(sizeof m_vol);
    std::memcpy(m_vol, data, static_cast<std::size_t>(n));
    m_vol_len = n;
    return 1;
}

// Readers are registered under the record thread's id, which is read once so that both buffers get
// the same one. The id is not cleared here, so a second call unregisters it again.
int CRecordTask::ReleaseReaders() {
    vx::CAutoLock lock(m_reader_cs);
    const std::uint32_t id = m_thread_id.load();
    if (id != 0) {
        if (m_pVideoRingBuffer) m_pVideoRingBuffer->UnregisterReader(id);
        if (m_pAudioRingBuffer && m_audio_enable == 1) m_pAudioRingBuffer->UnregisterReader(id);
    }
    return 0;
}

// The exchange takes the handle and leaves null in one atomic step, so of two simultaneous callers
// only one closes it.
void CRecordTask::CloseThreadHandle() {
    const vx::ThreadHandle taken = m_hThread.exchange(nullptr);
    if (taken != nullptr) vx::ThreadCloseHandle(taken);
}

// Unlike SetStorageBase, this cuts a name that is too long instead of refusing it. strncpy writes
// no terminator in that case, so the last byte is set separately.
void CRecordTask::SetFileName(const char* name) {
    vx::CAutoLock names(m_name_cs);
    std::strncpy(m_file_name, name, sizeof m_file_name - 1);
    m_file_name[sizeof m_file_name - 1] = '\0';
}

// The returned string is a copy made while the lock is held, so a later SetFileName can't change
// it under the caller.
std::string CRecordTask::GetFileName() const {
    vx::CAutoLock names(m_name_cs);
    return m_file_name;
}

std::string CRecordTask::GetStorageBase() const {
    vx::CAutoLock names(m_name_cs);
    return m_storage_base;
}

// Both parts are read under one hold of the lock. Joining the results of GetStorageBase and
// GetFileName instead could pair an old base with a new name.
std::string CRecordTask::GetFilePath() const {
    vx::CAutoLock names(m_name_cs);
    std::string path = m_storage_base;
    path += vx::kPathSeparator;
    path += m_file_name;
    return path;
}
