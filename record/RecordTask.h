// One recording job on one stream: its parameters, its record thread, and the state of the AVI file the
// thread is writing (header block, collected index, memory write buffer).
//
// Threads. The control's thread (always under the control's own lock) constructs the task, loads it
// (SetTaskParam, SetStorageBase, SetVolData) while no record thread works on it (m_thread_done is 1),
// starts and stops it, and reads its flags, FileID and names. The record thread runs RecordThreadAction and
// the AVI writer methods. The fields marked "shared" are atomics; everything else belongs to whichever
// side the comment names.
//
// Lifetime. The control holds the task in a stream slot through a shared_ptr; Start hands the record thread
// its own copy, so a thread that did not react to a stop in time can be abandoned (never killed) and still
// finish on a live task. The ring buffers and the host link are shared for the same reason; the stream
// entry is never touched by the thread.
//
// Locks. m_cs guards the AVI file state and is held by the writer methods across file I/O; the control
// never needs it while a thread may run. m_reader_cs guards reader registration and m_audio_enable against
// ReleaseReaders; m_name_cs guards the two name arrays. Neither is held across file I/O.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/UniqueFile.h"
#include "record/AviHeader.h"
#include "record/FrameSlots.h"
#include "record/IRecordHost.h"
#include "record/MediaParams.h"
#include "record/MemFile.h"

class CRingBuffer;

// What the control fills for a task; the task copies what it needs.
struct RECORD_TASK_PARAM {
    std::int32_t width;
    std::int32_t height;
    std::int32_t bitrate;
    std::int32_t framerate;
    std::int32_t audio_enable;  // 1 = record audio too
    std::int32_t pre_seconds;
    std::int32_t duration;           // total seconds to record
    std::int32_t max_file_seconds;   // longest file
    const VIDEO_PARAM* pVideoParam;  // the stream's records; read only inside the constructor / SetTaskParam
    const AUDIO_PARAM* pAudioParam;  // null without audio parameters
    std::shared_ptr<CRingBuffer> pVideoRingBuffer;
    std::shared_ptr<CRingBuffer> pAudioRingBuffer;  // may be null
};

constexpr int MAX_STORAGE_BASE = 256;

// One node of the index collected while a file is written.
struct AVI_IDX1_NODE {
    AVI_IDX1_ENTRY entry{};
    std::unique_ptr<AVI_IDX1_NODE> next;
};

class CRecordTask {
public:
    // Control's thread.
    CRecordTask(const RECORD_TASK_PARAM* param, std::shared_ptr<CRecordHostLink> ctrl, int streamType);
    ~CRecordTask();
    CRecordTask(const CRecordTask&) = delete;
    CRecordTask& operator=(const CRecordTask&) = delete;

    // Control's thread, no record thread working on the task. Loads the parameters and resets the per-run
    // state. Returns 0.
    int SetTaskParam(const RECORD_TASK_PARAM* param, std::shared_ptr<CRecordHostLink> ctrl, int streamType);
    // Control's thread, no record thread working on the task. Paths of 256 characters or more are refused.
    void SetStorageBase(const char* path);
    // Control's thread, no record thread working on the task. 1 = copied (cut to 256 bytes); -1 = nothing.
    int SetVolData(const BYTE* data, int length);

    // Any thread. Removes the current reader id from the ring buffers. Returns 0. Never waits for file I/O.
    int ReleaseReaders();

    // Control's thread; self is the shared_ptr that holds this task. Starts the record thread; on success
    // m_thread_id and m_file_id are set before this returns (and before the thread begins a file).
    // 1 = started, 0 = not started (already running, or no thread could be created).
    int Start(const std::shared_ptr<CRecordTask>& self);
    // Control's thread. Asks the thread to stop and waits about 3 s (300 x 10 ms) for it. A thread that has
    // not ended by then is abandoned (see Abandon) and ends by itself later. 1 = a running thread was
    // stopped or abandoned; 0 = none was running.
    int Stop();
    // Control's thread: the forced end of a thread the control gave up waiting for. Clears the stop flag,
    // releases the readers, sets m_thread_id to 0 and closes the handle. The thread goes on, on its own
    // reference to the task, and sets m_thread_done when it has finished; the slot stays busy until then.
    void Abandon();
    // Any thread: takes the handle out of m_hThread (one exchange with null) and closes what it took, so the
    // handle is closed exactly once whoever gets there first.
    void CloseThreadHandle();

    // What the control asks of a task, any thread. Done: no record thread works on the task (a finished
    // task's slot may be reused). FileId: the recording's id, set by Start. RequestStop: the thread ends at
    // its next look at the flag; nothing is waited for. HasThreadHandle: a thread was started and its
    // handle is neither closed nor given up yet.
    bool IsDone() const { return m_thread_done.load() == 1; }
    std::int32_t FileId() const { return m_file_id.load(); }
    void RequestStop() { m_thread_running.store(0); }
    bool HasThreadHandle() const { return m_hThread.load() != nullptr; }
    // Control's thread: the thread need not be waited for any more: its exit code is in, or the task is
    // done. An exit code that cannot be read (or no handle) counts as still running unless the task is done.
    bool ThreadHasEnded() const;

    // Any thread, also while an abandoned thread still runs: copies of the current names.
    std::string GetFileName() const;
    std::string GetStorageBase() const;
    // m_storage_base and m_file_name joined with the platform's separator (the file's final path).
    std::string GetFilePath() const;

    // Record threads of the process that have not yet finished (the DLL must stay loaded while any runs).
    static int LiveThreadCount();

    // Test seams. The next file write of this task's record thread first sleeps ms milliseconds, inside
    // the writer and under its lock, as a hung disk would.
    void SetWriteHangForTesting(std::uint32_t ms) { m_write_hang_ms.store(ms); }
    // Largest file length this task writes before it begins the next file (default: the largest that keeps
    // every 32-bit size and int counter of the file true).
    void SetFileSizeLimitForTesting(std::uint32_t bytes) { m_file_size_limit.store(bytes); }

private:
    friend class CRecordTaskTestAccess;  // tests and the writer benchmark drive the writer directly

    // ---- record thread (also the AVI writer, on the record thread only) ----
    static std::uint32_t RecordThread(void* arg);
    int RecordThreadAction();

    int RecordBegin();
    int RecordOneVideoFrame(int key, const BYTE* data, int length);
    int RecordOneAudioFrame(const BYTE* data, int length);
    int RecordEnd();
    int InitAVIHeader();
    int InitAVIIndex();
    int AddAVIIndex(std::uint32_t ckid, std::uint32_t flags, std::uint32_t length);
    int WriteAVIIndex();
    int UpdateAVIHeader();
    int WriteAVIHeader();
    // Record thread: the time stamp of the video frame RecordOneVideoFrame has just written. The frame rate
    // a file declares is measured over these stamps when every written frame has one: the file starts with
    // buffered pre-record frames, which the wall clock of the file would count as a burst. The caller holds
    // m_cs (RecordVideoFrameAt does), so noting the stamp takes no lock of its own.
    void NoteVideoTime(double ts);
    // Record thread, after every read step (ts: the time stamp of the frame it wrote, or null): the pending
    // chunks go to the file once they have waited half a second or span half a second of the stream.
    void FlushPendingIfDue(const double* ts);
    // Record thread: RecordOneVideoFrame for a frame with its time stamp, after the empty chunks of the
    // frame slots it skips (see CFrameSlots; none when fill is false); notes the stamp when the frame was
    // written. Its result. Once the stamps of the task's video have held still or gone back (frames in
    // decode order), no slot is ever filled again: such stamps do not say where a frame lies.
    int RecordVideoFrameAt(int key, const BYTE* data, int length, double ts, bool fill = true);
    // Record thread: whether a frame with this stamp, written next, would be preceded by empty chunks.
    bool VideoFrameWouldFill(double ts);

    // ---- fields ----
    char m_storage_base[MAX_STORAGE_BASE];             // storage folder; guarded by m_name_cs
    char m_file_name[256];                             // current file's name in the folder; guarded by m_name_cs
    std::atomic<std::int32_t> m_thread_running{0};     // shared: 1 while the thread is to go on
    std::atomic<vx::ThreadHandle> m_hThread{nullptr};  // shared: see CloseThreadHandle
    std::atomic<std::uint32_t> m_thread_id{0};         // shared: the thread's id and reader id; 0 = none
    std::shared_ptr<CRecordHostLink> m_pCtrl;          // the control: free-space check and notifications
    std::int32_t m_audio_enable = 0;                   // written by the thread under m_reader_cs
    std::int32_t m_pre_seconds = 0;
    std::int32_t m_max_file_seconds = 0;
    // Seconds still to record. Atomic: Start reads it while an abandoned thread may still count it down.
    std::atomic<std::int32_t> task_duration{0};
    std::int32_t m_video_type = 0;  // 0 MPEG-4, 1 H.264, 2 H.265
    std::int32_t m_audio_type = 0;  // 0 G.711, 1 AAC
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_framerate = 0;
    std::int32_t m_bitrate = 0;
    std::int32_t m_audio_samplerate = 0;
    std::int32_t m_audio_bits = 0;
    std::int32_t m_audio_channels = 0;
    std::int32_t m_stream_type = -1;  // the caller's StreamType, -1 = none
    BYTE m_vol[256] = {};             // codec configuration written before each file's first frame
    std::int32_t m_vol_len = 0;
    std::unique_ptr<AVI_FILE_HEADER_AV> m_pAVIHeader;          // header of an audio-and-video file
    std::unique_ptr<AVI_FILE_HEADER_VIDEO> m_pAVIHeaderVideo;  // header of a video-only file
    char m_idx1_fcc[4] = {'i', 'd', 'x', '1'};
    std::int32_t m_idx1_size = 0;  // 16 per collected entry
    std::int32_t idx1_entry_count = 0;
    std::unique_ptr<AVI_IDX1_NODE> pHead;    // the collected index of the current file
    AVI_IDX1_NODE* m_pIdx1Tail = nullptr;    // last node of that list (not owned)
    vx::CUniqueFile m_record_fp;             // the open temporary file
    vx::CFileHandle m_writer_lock;           // record thread: a second handle of that file; holds its writer lock
    std::atomic<std::int32_t> m_file_id{0};  // shared: the FileID, thread id & 0x6FFFFFFF; never cleared
    std::int32_t videoframes = 0;
    std::int32_t videolen = 0;
    std::int32_t audioframes = 0;
    std::int32_t audiolen = 0;
    std::int32_t reclen = 0;
    std::uint32_t m_begin_tick = 0;
    std::uint32_t m_end_tick = 0;
    std::shared_ptr<CRingBuffer> m_pVideoRingBuffer;
    std::shared_ptr<CRingBuffer> m_pAudioRingBuffer;
    vx::CCriticalSection m_cs;                   // the AVI file state (recursive)
    std::int32_t m_got_key_frame = 0;            // 0 until the current file holds its first key frame
    std::atomic<std::int32_t> m_thread_done{1};  // shared: 1 when no record thread works on the task
    CxMemFile m_memfile;                         // frame chunks collect here before they go to the file

    // One run of the record thread, in its phases. The exits name what is still registered when a stop
    // request ends the run early; kFinished is every other end (the duration used up, or a stop while
    // recording), after which both readers are released.
    enum class RunExit {
        kStoppedNothingRegistered,  // stopped while waiting for the video reader
        kStoppedVideoRegistered,    // stopped right after the video reader was registered
        kStoppedAudioPending,       // video registered, stopped while waiting for the audio reader
        kStoppedBothRegistered,     // both registered, stopped before the first file
        kFinished,
    };
    struct RunState;
    bool Running() const;
    // Sleeps up to count x 100 ms; false as soon as a stop request is seen.
    bool SleepWhileRunning(int count);
    RunExit Run(RunState& run);
    bool RegisterVideoReader(RunState& run);                    // false: stopped before it was registered
    std::optional<RunExit> RegisterAudioReader(RunState& run);  // an exit when stopped; audio may be dropped
    bool TakeFrameBuffer(RunState& run);                        // false: stopped while memory was short
    bool RecordOneFile(RunState& run);                          // false: the recording's duration is used up
    void RecordOneStep(RunState& run);                          // moves at most one frame into the file
    bool FitFrame(RunState& run, int length);
    bool WholeFrame(int len, int length);
    bool WriteVideo(RunState& run, int key, int len, bool fill);
    bool WriteAudio(RunState& run, int len);
    void EndRun(RunState& run, RunExit exit);

    // The memory write buffer's first room, and the pending chunk bytes that go to the file in one piece:
    // chunks are written out before they would make the buffer grow.
    static constexpr std::uint32_t kChunkBufferBytes = 0x200000;

    void FreeIndex();
    void ReleaseFileState();
    void SetFileName(const char* name);
    void StallIfAskedForTesting();
    bool FrameWouldOverflow(std::int64_t chunkBytes) const;
    bool AppendChunk(const char* fcc, const BYTE* vol, std::int32_t volLen, const BYTE* data, std::int32_t length);
    void FlushMemFile(bool traceShortWrite);
    bool WriteToFile(const void* data, std::size_t size);
    void CloseRecordFile();
    void PostProcess(std::int32_t type, const std::string& path, const char* allocFailText);
    std::string CreateTempFile(const std::string& base, const char* stem, vx::CFileHandle* pFile);
    bool RenameToFinalName(const std::string& base, const std::string& tmpPath);
    void ReleaseReservedPath();
    std::uint32_t HeaderBlockSize() const;

    mutable vx::CCriticalSection m_name_cs;  // m_storage_base, m_file_name
    vx::CCriticalSection m_reader_cs;        // reader registration, m_audio_enable vs ReleaseReaders
    std::uint32_t m_reader_id = 0;           // record thread: its own id, kept after an abandon
    bool m_file_full = false;                // record thread: the next frame would overflow the file
    std::string m_left_tmp_path;             // record thread: a temporary file this recording left behind
    std::string m_reserved_path;             // record thread: temporary path held in the process's name table
    std::string m_name_stem;                 // record thread: the current file is "<stem>_<number>.avi"
    int m_name_number = 1;                   //   ("<stem>.avi" for 1); a rename moves on from that number
    bool m_idx1_written = false;             // record thread: the current file received its idx1 chunk
    std::uint32_t m_idx1_gap = 0;            // record thread: bytes of chunks since the last entry that got none
    std::uint32_t m_pending_tick = 0;        // record thread: when the oldest pending chunk came into m_memfile
    double m_pending_ts = 0.0;               // record thread: time stamp of the oldest pending frame,
    bool m_pending_ts_known = false;         //   when one was noted since the last flush
    double m_first_video_ts = 0.0;           // record thread: stamps of the current file's first and last
    double m_last_video_ts = 0.0;            //   written video frames (see NoteVideoTime)
    std::int32_t m_ts_frames = 0;            // record thread: video frames of the file with a noted stamp
    std::int64_t m_audio_payload = 0;        // record thread: audio data bytes of the file, chunk heads and pads not
    CFrameSlots m_slots;                     // record thread: the current file's frame grid
    std::int32_t m_empty_frames = 0;         // record thread: empty video chunks of the file (skipped slots)
    bool m_unordered_stamps = false;         // record thread: video stamps held still or went back (whole task)
    std::atomic<std::uint32_t> m_run_thread_id{0};  // id of the thread that runs the task, for the destructor
    std::atomic<std::uint32_t> m_write_hang_ms{0};
    std::atomic<std::uint32_t> m_file_size_limit{0x7FFFFFFFu};
};
