// One recording job on one stream: its parameters, its record thread, and the AVI file writer the thread
// drives (record/AviFileWriter.h).
//
// Threads. The control's thread (always under the control's own lock) constructs the task, loads it
// (SetTaskParam, SetStorageBase, SetVolData) while no record thread works on it (m_thread_done is 1),
// starts and stops it, and reads its flags, FileID and names. The record thread runs RecordThreadAction and
// the AVI writer methods. The fields marked "shared" are atomics; everything else belongs to whichever
// side the comment names. The writer is loaded with the task and then belongs to the record thread.
//
// Lifetime. The control holds the task in a stream slot through a shared_ptr; Start hands the record thread
// its own copy, so a thread that did not react to a stop in time can be abandoned (never killed) and still
// finish on a live task. The ring buffers and the host link are shared for the same reason; the stream
// entry is never touched by the thread.
//
// Locks. The writer's lock guards the AVI file state and is held by its file steps across file I/O; the
// control never needs it while a thread may run. m_reader_cs guards reader registration and m_audio_enable
// against ReleaseReaders; the writer's name lock guards the two names. Neither is held across file I/O.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/Lock.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "record/AviFileWriter.h"
#include "record/EndRequest.h"
#include "record/IRecordHost.h"
#include "record/MediaParams.h"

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
    void SetStorageBase(const char* path) { m_writer.SetStorageBase(path); }
    // Control's thread, no record thread working on the task. 1 = copied (cut to 256 bytes); -1 = nothing.
    int SetVolData(const BYTE* data, int length) { return m_writer.SetVolData(data, length); }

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
    // Any thread: the recording goes on until at least `seconds` from now (1 to CEndRequest::kMaxSeconds); a
    // planned end further ahead stays. false: its run has ended (or seconds is out of range).
    bool AskLaterEnd(std::int32_t seconds);
    // Control's thread: the thread need not be waited for any more: its exit code is in, or the task is
    // done. An exit code that cannot be read (or no handle) counts as still running unless the task is done.
    bool ThreadHasEnded() const;
    // Any thread. The run flag is up: the thread is to go on.
    bool Running() const { return m_thread_running.load() == 1; }
    // Any thread. The running thread's id, which is also its reader id; 0 = none (or abandoned).
    std::uint32_t ThreadId() const { return m_thread_id.load(); }
    // Any thread. Seconds of the recording still to record.
    std::int32_t SecondsLeft() const { return task_duration.load(); }
    // Any thread. Whether audio is recorded (the thread drops it when no audio reader can be had).
    bool AudioEnabled() const;

    // Any thread, also while an abandoned thread still runs: copies of the current names.
    std::string GetFileName() const { return m_writer.GetFileName(); }
    std::string GetStorageBase() const { return m_writer.GetStorageBase(); }
    // The folder and the file name joined with the platform's separator (the file's final path).
    std::string GetFilePath() const { return m_writer.GetFilePath(); }
    // Any thread, read only: the writer, for what it was loaded with and what it holds of its file.
    const CAviFileWriter& Writer() const { return m_writer; }

    // Record threads of the process that have not yet finished (the DLL must stay loaded while any runs).
    static int LiveThreadCount();

    // Test seams. The next file write of this task's record thread first sleeps ms milliseconds, inside
    // the writer and under its lock, as a hung disk would.
    void SetWriteHangForTesting(std::uint32_t ms) { m_writer.SetWriteHangForTesting(ms); }
    // Largest file length this task writes before it begins the next file (default: the largest that keeps
    // every 32-bit size and int counter of the file true).
    void SetFileSizeLimitForTesting(std::uint32_t bytes) { m_writer.SetFileSizeLimitForTesting(bytes); }
    // The record thread's waits (registration retries, idle polls, memory retries) last as sleep(ms)
    // makes them instead of vx::SleepMs; null restores that. Set before Start.
    using SleepFn = void (*)(std::uint32_t ms);
    void SetSleepForTesting(SleepFn sleep) { m_sleep.store(sleep); }

private:
    static std::uint32_t RecordThread(void* arg);
    int RecordThreadAction();
    // The codecs the stream's records name, into format (MPEG-4 and G.711 when a name says none), traced.
    void LoadCodecs(const RECORD_TASK_PARAM& p, AviFileFormat* format);

    // ---- fields ----
    std::atomic<std::int32_t> m_thread_running{0};     // shared: 1 while the thread is to go on
    std::atomic<vx::ThreadHandle> m_hThread{nullptr};  // shared: see CloseThreadHandle
    std::atomic<std::uint32_t> m_thread_id{0};         // shared: the thread's id and reader id; 0 = none
    std::atomic<std::int32_t> m_file_id{0};            // shared: the FileID, thread id & 0x6FFFFFFF; never cleared
    std::shared_ptr<CRecordHostLink> m_pCtrl;          // the control: free-space check and notifications
    std::int32_t m_audio_enable = 0;                   // written by the thread under m_reader_cs
    std::int32_t m_pre_seconds = 0;
    std::int32_t m_max_file_seconds = 0;
    // Seconds still to record. Atomic: Start reads it while an abandoned thread may still count it down.
    std::atomic<std::int32_t> task_duration{0};
    std::shared_ptr<CRingBuffer> m_pVideoRingBuffer;
    std::shared_ptr<CRingBuffer> m_pAudioRingBuffer;
    std::atomic<std::int32_t> m_thread_done{1};  // shared: 1 when no record thread works on the task
    CAviFileWriter m_writer;                     // the files of the recording; record thread once started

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
    // The frames waiting at the readers (audio only while audio is recorded): whether there is one, and
    // its length; their stamps go to the run state.
    struct Waiting {
        bool video = false;
        bool audio = false;
        int videoLength = 0;
        int audioLength = 0;
    };
    // How a read step judges its read: a frame of at least minLength bytes is written; after a read
    // that gives less it waits sleepMs and traces failText.
    struct ReadRule {
        int minLength;
        std::uint32_t sleepMs;
        const char* failText;
    };
    // The record thread's wait of ms milliseconds (see SetSleepForTesting).
    void Pause(std::uint32_t ms) const;
    // Sleeps up to count x 100 ms; false as soon as a stop request is seen.
    bool SleepWhileRunning(int count);
    RunExit Run(RunState& run);
    bool RegisterVideoReader(RunState& run);                    // false: stopped before it was registered
    std::optional<RunExit> RegisterAudioReader(RunState& run);  // an exit when stopped; audio may be dropped
    bool TakeFrameBuffer(RunState& run);                        // false: stopped while memory was short
    bool RecordOneFile(RunState& run);                          // false: the recording's duration is used up
    void PlaceReaders(RunState& run);
    void RecordFileFrames(RunState& run, std::uint32_t fileStart, std::int32_t fileSeconds);
    void RecordOneStep(RunState& run);  // moves at most one frame into the file
    // A later end taken inFileMs into the current file, aheadMs from now: task_duration and the file's limit.
    void TakeLaterEnd(std::int64_t inFileMs, std::int64_t aheadMs, std::int64_t& fileLimitMs);
    Waiting PeekWaiting(RunState& run) const;
    static const ReadRule& ReadRuleFor(bool video, bool audioRecorded, const Waiting& waiting);
    bool ReadAndWrite(RunState& run, bool video, const ReadRule& rule, bool fill);
    bool FillBeforeVideo(RunState& run);
    bool FitFrame(RunState& run, int length);
    bool WholeFrame(int len, int length);
    bool WriteVideo(RunState& run, int key, int len, bool fill);
    bool WriteAudio(RunState& run, int len);
    void EndRun(RunState& run, RunExit exit);

    mutable vx::CCriticalSection m_reader_cs;       // reader registration, m_audio_enable vs ReleaseReaders
    std::uint32_t m_reader_id = 0;                  // record thread: its own id, kept after an abandon
    CEndRequest m_end_request;                      // shared: a later end the control asked for
    std::atomic<std::uint32_t> m_run_thread_id{0};  // id of the thread that runs the task, for the destructor
    std::atomic<SleepFn> m_sleep{nullptr};          // see SetSleepForTesting
};
