// Record task: parameters, reader release and teardown.
// Trace texts here are the system's own, spelling included ("unkown"): they stay as they are.
#include "record/RecordTask.h"

#include <optional>
#include <utility>

#include "platform/Storage.h"
#include "record/Codec.h"
#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

// m_writer gets this before m_reader_cs and the members declared after it are constructed, so the
// writer's constructor must not use them.
CRecordTask::CRecordTask(const RECORD_TASK_PARAM* param, std::shared_ptr<CRecordHostLink> ctrl, int streamType)
    : m_writer(m_thread_running, m_file_id, this) {
    SetTaskParam(param, std::move(ctrl), streamType);
    m_thread_done.store(1);
}

CRecordTask::~CRecordTask() {
    VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() \n");
    // The record thread holds its own reference, so the last one can be dropped on that thread: it must
    // not wait for itself.
    if (m_thread_running.load() == 1 && m_run_thread_id.load() != vx::CurrentThreadId()) {
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() before Stop.\n");
        Stop();
        VX_TRACE("CRecordTask::~CRecordTask", this, "CRecordTask::~CRecordTask() Stop OK!\n");
    }
    // The record thread leaves its handle open when it ends, so it is closed here; after Stop had
    // to abandon the thread the field is already null and this does nothing.
    CloseThreadHandle();
    m_writer.Close();
}

void CRecordTask::LoadCodecs(const RECORD_TASK_PARAM& p, AviFileFormat* format) {
    // With neither record, format keeps its default codecs and audio layout, and loading still
    // goes on.
    if (p.pVideoParam == nullptr && p.pAudioParam == nullptr) {
        VX_TRACE("CRecordTask::SetTaskParam", this, "pEntry is NULL!\n");
        return;
    }
    if (p.pVideoParam != nullptr) {
        // Indexed by the numeric value of VideoCodec, so the order must match the enum and a new
        // codec needs its text here: value 1 prints the H264 line.
        static const char* const kVideoTexts[] = {"video type is MPEG4!\n", "video type is H264!\n",
                                                  "video type is H265!\n"};
        const std::optional<VideoCodec> video = ParseVideoCodec(p.pVideoParam->codec);
        // An unknown name is only traced: videoType keeps its default and the task still loads.
        if (video) {
            format->videoType = *video;
            VX_TRACE("CRecordTask::SetTaskParam", this, "%s", kVideoTexts[static_cast<int>(*video)]);
        } else {
            VX_TRACE("CRecordTask::SetTaskParam", this, "unkown video codec: %s\n", p.pVideoParam->codec);
        }
    } else {
        VX_TRACE("CRecordTask::SetTaskParam", this, "pItem->pVideoParam is NULL!\n");
    }
    if (p.pAudioParam == nullptr) {
        VX_TRACE("CRecordTask::SetTaskParam", this, "pItem->pAudioParam is NULL!\n");
        return;
    }
    const AUDIO_PARAM& audio = *p.pAudioParam;
    const std::optional<AudioCodec> codec = ParseAudioCodec(audio.codec);
    if (codec) {
        format->audioType = *codec;
        VX_TRACE("CRecordTask::SetTaskParam", this, "%s",
                 *codec == AudioCodec::kAac ? "audio type is AAC!\n" : "audio type is G711!\n");
    } else {
        VX_TRACE("CRecordTask::SetTaskParam", this, "unkown audio codec: %s\n", audio.codec);
    }
    // Copied even when the codec name was unknown, so the default audio type is then paired with
    // this record's rate, bits and channels.
    format->audioSamplerate = audio.samplerate;
    format->audioBits = audio.bits;
    format->audioChannels = audio.channels;
}

int CRecordTask::SetTaskParam(const RECORD_TASK_PARAM* param, std::shared_ptr<CRecordHostLink> ctrl, int streamType) {
    // Stands in for a null param: zero sizes and durations, audio off, no ring buffers and no
    // codec records.
    static const RECORD_TASK_PARAM kNone{};
    const RECORD_TASK_PARAM& p = param != nullptr ? *param : kNone;

    AviFileFormat format;
    format.streamType = streamType;
    m_thread_done.store(1);

    m_audio_enable = p.audio_enable;
    format.width = p.width;
    format.height = p.height;
    format.framerate = p.framerate;
    format.bitrate = p.bitrate;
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

    // Completes format, so it must run before the writer is loaded with it.
    LoadCodecs(p, &format);

    // Per-run state. A stale handle of a finished run is closed rather than forgotten.
    m_writer.Load(format);
    // ctrl was moved from above and is empty by now, so the host is taken from the member.
    m_writer.SetHost(m_pCtrl);
    m_thread_running.store(0);
    CloseThreadHandle();
    m_thread_id.store(0);
    m_reader_id = 0;
    return 0;
}

// The thread's id doubles as its reader id on both rings. The lock keeps this from running in the
// middle of a registration or while audio is being dropped. Abandon calls it before zeroing
// m_thread_id, because with id 0 nothing is unregistered.
int CRecordTask::ReleaseReaders() {
    vx::CAutoLock lock(m_reader_cs);
    const std::uint32_t id = m_thread_id.load();
    if (id != 0) {
        if (m_pVideoRingBuffer) m_pVideoRingBuffer->UnregisterReader(id);
        // Once the thread has given up on audio the flag is 0, and there is no audio reader to
        // remove.
        if (m_pAudioRingBuffer && m_audio_enable == 1) m_pAudioRingBuffer->UnregisterReader(id);
    }
    return 0;
}

void CRecordTask::CloseThreadHandle() {
    // When two callers race, one receives the handle and the other null, which skips the close.
    const vx::ThreadHandle taken = m_hThread.exchange(nullptr);
    if (taken != nullptr) vx::ThreadCloseHandle(taken);
}

bool CRecordTask::AudioEnabled() const {
    // The record thread may switch m_audio_enable off under this lock, and the field is a plain
    // integer, so other threads must not read it without the lock.
    vx::CAutoLock lock(m_reader_cs);
    return m_audio_enable == 1;
}
