// A look into a record task for the tests and the writer benchmark: they drive its AVI writer on their own
// thread as the record thread would, and read the state the task keeps to itself. Header only, so that
// the benchmark, built without the tests, uses it too.
#pragma once

#include <cstdint>

#include "platform/Lock.h"
#include "platform/Types.h"
#include "record/RecordTask.h"

class CRecordTaskTestAccess {
public:
    // The writer's steps, called in place of the record thread (none may run on the task).
    static int RecordBegin(CRecordTask& t) { return t.RecordBegin(); }
    static int RecordOneVideoFrame(CRecordTask& t, int key, const BYTE* data, int length) {
        return t.RecordOneVideoFrame(key, data, length);
    }
    static int RecordOneAudioFrame(CRecordTask& t, const BYTE* data, int length) {
        return t.RecordOneAudioFrame(data, length);
    }
    static int RecordEnd(CRecordTask& t) { return t.RecordEnd(); }
    static int WriteAVIIndex(CRecordTask& t) { return t.WriteAVIIndex(); }
    // The stamp of the video frame just written, noted under the writer's lock as the record thread does.
    static void NoteVideoTime(CRecordTask& t, double ts) {
        vx::CAutoLock lock(t.m_cs);
        t.NoteVideoTime(ts);
    }
    static void FlushPendingIfDue(CRecordTask& t, const double* ts) { t.FlushPendingIfDue(ts); }

    // As if the task's thread were running: a file that ends on time posts its end (a stopping one does not).
    static void MarkRunning(CRecordTask& t) { t.m_thread_running.store(1); }
    // The FileID the notifications carry, as Start sets it.
    static void SetFileId(CRecordTask& t, std::int32_t id) { t.m_file_id.store(id); }
    // The tick the current file's clock began at: the measured frame rate counts from it.
    static void SetFileBeginTick(CRecordTask& t, std::uint32_t tick) { t.m_begin_tick = tick; }

    // The run flag: 1 while the thread is to go on.
    static std::int32_t RunFlag(const CRecordTask& t) { return t.m_thread_running.load(); }
    // The thread's id, which is also its reader id; 0 = none.
    static std::uint32_t ThreadId(const CRecordTask& t) { return t.m_thread_id.load(); }
    // Seconds of the recording still to record.
    static std::int32_t SecondsLeft(const CRecordTask& t) { return t.task_duration.load(); }
    // 1 while audio is recorded (the thread drops it when no audio reader can be had); read under the lock
    // the thread writes it under.
    static std::int32_t AudioEnabled(CRecordTask& t) {
        vx::CAutoLock lock(t.m_reader_cs);
        return t.m_audio_enable;
    }

    // What loading the task made of the stream's records.
    struct Loaded {
        std::int32_t videoType;  // 0 MPEG-4, 1 H.264, 2 H.265
        std::int32_t audioType;  // 0 G.711, 1 AAC
        std::int32_t audioSamplerate;
        std::int32_t streamType;  // -1 = none
    };
    static Loaded LoadedParams(const CRecordTask& t) {
        return {t.m_video_type, t.m_audio_type, t.m_audio_samplerate, t.m_stream_type};
    }
    // The codec configuration: its length, and its whole buffer of 256 bytes (what lies past the length
    // stays from earlier loads).
    static std::int32_t CodecConfigLength(const CRecordTask& t) { return t.m_vol_len; }
    static const BYTE* CodecConfigBuffer(const CRecordTask& t) { return t.m_vol; }

    // What the writer holds of its current file, read under the writer's lock. The counters are named as
    // the task's fields.
    struct FileState {
        bool fileOpen;   // the temporary file is open
        bool indexHead;  // the collected index list has a first node
        bool indexTail;  //   and a last one
        bool avHeader;   // the header block of an audio-and-video file is held
        std::int32_t videoframes, videolen, audioframes, audiolen, reclen;
        std::int32_t idx1_entry_count, idx1_size;
    };
    static FileState File(CRecordTask& t) {
        vx::CAutoLock lock(t.m_cs);
        return {t.m_record_fp != nullptr,
                t.pHead != nullptr,
                t.m_pIdx1Tail != nullptr,
                t.m_pAVIHeader != nullptr,
                t.videoframes,
                t.videolen,
                t.audioframes,
                t.audiolen,
                t.reclen,
                t.idx1_entry_count,
                t.m_idx1_size};
    }
};
