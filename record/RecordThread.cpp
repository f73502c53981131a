// Record task: starting and stopping the record thread, and the thread's main loop.
// Trace texts here are the system's own, spelling included ("Strat", "recrod", "bufffered"): they stay as they are.
#include "record/RecordTask.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/Time.h"
#include "record/FileSplit.h"
#include "record/ThreadWait.h"
#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

namespace {

constexpr int kMediaBufferSize = 1024000;
constexpr std::uint32_t kFileIdMask = 0x6FFFFFFFu;  // bits 31 and 28 cleared: never a failure code
constexpr int kStopPolls = 300;                     // x 10 ms: how long Stop waits before it abandons the thread
constexpr int kAudioMaxFailures = 60;               // more failed audio registrations than this drop audio

// Record threads started and not yet finished, for the module's unload check.
std::atomic<int> g_live_threads{0};

int ToInt(std::uint32_t v) { return static_cast<int>(v & 0x7FFFFFFFu); }

std::int32_t Clamp32(std::int64_t v) {
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
    return static_cast<std::int32_t>(v);
}

// The record thread's frame buffer: it grows to the largest frame read, so that no frame is ever cut (the
// intake's cap bounds how large that can be).
class CFrameBuffer {
public:
    bool Allocate(int size) {
        m_data.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(size)]);
        m_size = m_data ? size : 0;
        return m_data != nullptr;
    }
    // Room for length bytes; false when the memory for it is not there (the old buffer is kept).
    bool Fit(int length) {
        if (length <= m_size) return true;
        std::unique_ptr<BYTE[]> bigger(new (std::nothrow) BYTE[static_cast<std::size_t>(length)]);
        if (!bigger) return false;
        m_data = std::move(bigger);
        m_size = length;
        return true;
    }
    void Reset() {
        m_data.reset();
        m_size = 0;
    }
    BYTE* Data() const { return m_data.get(); }
    int Size() const { return m_size; }
    bool Empty() const { return !m_data; }

private:
    std::unique_ptr<BYTE[]> m_data;
    int m_size = 0;
};

// The newest audio frame read before the file holds its first video frame: written right after that
// frame, so that the file's audio starts at (or just before) its video.
struct CHeldAudio {
    std::vector<BYTE> bytes;
    double time = 0.0;
    bool held = false;
};

}  // namespace

int CRecordTask::LiveThreadCount() { return g_live_threads.load(); }

int CRecordTask::Start(const std::shared_ptr<CRecordTask>& self) {
    if (self.get() != this) return 0;  // the thread must hold the very task it runs on
    const std::int32_t remaining = task_duration.load();
    const std::int32_t seconds = remaining < m_max_file_seconds ? remaining : m_max_file_seconds;
    const std::int32_t bitrate = m_writer.Format().bitrate;
    const std::int64_t rate = static_cast<std::int64_t>(bitrate) + (m_audio_enable == 1 ? 64000 : 0);
    const std::int64_t need = ((rate / 1024) * seconds / 1024) / 8;
    VX_TRACE("CRecordTask::Start", this, "CRecordTask::Start task bitrate=%d, duration=%d, need space %dM\n", bitrate,
             seconds, Clamp32(need));

    // A thread that was abandoned still works on the task until it sets m_thread_done.
    if (m_thread_running.load() == 1 || m_thread_done.load() == 0) {
        VX_TRACE("CRecordTask::Start", this, "CRecordTask::StartThread: RecordThread has run.\n");
        return 0;
    }
    // Taken only once no thread can hold it: an abandoned thread may sit in a file write under it.
    vx::CAutoLock lock(m_writer.FileLock());
    m_end_request.Reset();
    m_thread_done.store(0);
    m_thread_running.store(1);
    CloseThreadHandle();
    m_thread_id.store(0);

    std::unique_ptr<std::shared_ptr<CRecordTask>> threadRef(new (std::nothrow) std::shared_ptr<CRecordTask>(self));
    vx::ThreadHandle handle = nullptr;
    std::uint32_t id = 0;
    int error = ENOMEM;  // the thread's reference could not be made
    if (threadRef) {
        g_live_threads.fetch_add(1);
        handle = vx::ThreadStart(&CRecordTask::RecordThread, threadRef.get(), &id, &error);
        if (handle == nullptr) g_live_threads.fetch_sub(1);
    }
    if (handle == nullptr) {
        m_thread_done.store(1);
        m_thread_running.store(0);
        VX_TRACE("CRecordTask::Start", this, "CRecordTask::StartThread: Strat RecordThread fail, error= %d.\n", error);
        return 0;
    }
    threadRef.release();  // NOLINT: the new thread owns its reference now
    m_hThread.store(handle);
    // The FileID is in place before the thread can see its id, and so before it can begin a file.
    m_file_id.store(static_cast<std::int32_t>(id & kFileIdMask));
    m_thread_id.store(id);
    return 1;
}

int CRecordTask::Stop() {
    if (m_thread_running.load() == 0) {
        VX_TRACE("CRecordTask::Stop", this, "CRecordTask::StopThread: RecordThread hasn't run.\n");
        return 0;
    }
    m_thread_running.store(0);
    if (!WaitForTaskThreads([this](auto visit) { visit(*this); }, kStopPolls, [](CRecordTask&) {})) {
        // Never killed: a thread stuck in a file write may hold the task lock or half a file. It keeps the
        // task alive through its own reference and finishes by itself.
        Abandon();
        VX_TRACE("CRecordTask::Stop", this, "CRecordTask::StopThread: RecordThread did not end in time, abandoned.\n");
        return 1;
    }
    m_thread_done.store(1);
    return 1;
}

bool CRecordTask::ThreadHasEnded() const {
    const vx::ThreadHandle handle = m_hThread.load();
    std::uint32_t code = vx::kStillActive;
    if (handle == nullptr || !vx::ThreadGetExitCode(handle, &code)) code = vx::kStillActive;
    return code != vx::kStillActive || IsDone();
}

void CRecordTask::Abandon() {
    m_thread_running.store(0);
    ReleaseReaders();
    m_thread_id.store(0);
    CloseThreadHandle();
}

std::uint32_t CRecordTask::RecordThread(void* arg) {
    std::unique_ptr<std::shared_ptr<CRecordTask>> ref(static_cast<std::shared_ptr<CRecordTask>*>(arg));
    CRecordTask& task = **ref;
    // Start holds the writer's lock until it has stored the FileID and the thread id: once the lock is free
    // here both are in place, without a sleep for a thread that ran before its creator's stores.
    { const vx::CAutoLock started(task.m_writer.FileLock()); }
    while (task.m_thread_id.load() == 0) {
        task.Pause(100);
        VX_TRACE("CRecordTask::RecordThread", nullptr, "wait for create thread id...");
    }
    task.m_reader_id = task.m_thread_id.load();
    task.m_run_thread_id.store(vx::CurrentThreadId());
    task.RecordThreadAction();
    ref.reset();  // may destroy the task, on this thread
    g_live_threads.fetch_sub(1);
    return 0;
}

// What one run of the record thread carries from phase to phase.
struct CRecordTask::RunState {
    std::uint32_t reader = 0;  // reader id on both ring buffers
    int readerInt = 0;         // the same, as the traces print it
    CRingBuffer* video = nullptr;
    CRingBuffer* audio = nullptr;
    std::uint32_t reportTick = 0;  // last "still waiting / still running" trace
    CFrameBuffer mediaBuffer;
    double videoTime = 0.0;  // stamps of the frames waiting at the readers
    double audioTime = 0.0;
    CHeldAudio heldAudio;
    bool audioSeen = false;
    double lastAudioTime = 0.0;
    double audioStep = 0.0;  // between the last two audio frames read: about one frame's duration
};

bool CRecordTask::AskLaterEnd(std::int32_t seconds) { return !IsDone() && m_end_request.Ask(vx::TickCount(), seconds); }

void CRecordTask::Pause(std::uint32_t ms) const {
    const SleepFn sleep = m_sleep.load();
    if (sleep != nullptr) {
        sleep(ms);
    } else {
        vx::SleepMs(ms);
    }
}

bool CRecordTask::SleepWhileRunning(int count) {
    for (int i = 0; i < count; ++i) {
        if (!Running()) return false;
        Pause(100);
    }
    return true;
}

int CRecordTask::RecordThreadAction() {
    RunState run;
    run.reader = m_reader_id;
    run.readerInt = ToInt(run.reader);
    run.video = m_pVideoRingBuffer.get();
    run.audio = m_pAudioRingBuffer.get();
    run.reportTick = vx::TickCount();
    VX_TRACE("CRecordTask::RecordThreadAction", this, "enter record task, waiting buffered data...,now tick=%d\n",
             ToInt(run.reportTick));
    m_thread_done.store(0);
    EndRun(run, Run(run));
    m_thread_done.store(1);  // the thread's last access to the task's state
    return 0;
}

CRecordTask::RunExit CRecordTask::Run(RunState& run) {
    if (!Running()) return RunExit::kStoppedNothingRegistered;
    if (!RegisterVideoReader(run)) return RunExit::kStoppedNothingRegistered;
    if (!Running()) return RunExit::kStoppedVideoRegistered;
    if (m_audio_enable == 1) {
        const std::optional<RunExit> stopped = RegisterAudioReader(run);
        if (stopped) return *stopped;
    }
    if (!TakeFrameBuffer(run)) return RunExit::kFinished;
    VX_TRACE("CRecordTask::RecordThreadAction", this, "record task enter main loop, task_duration = %d \n",
             task_duration.load());
    if (!Running()) return RunExit::kFinished;
    while (Running() && RecordOneFile(run)) {}
    return RunExit::kFinished;
}

bool CRecordTask::RegisterVideoReader(RunState& run) {
    for (;;) {
        const std::uint32_t now = vx::TickCount();
        if (now - run.reportTick > 5000) {
            VX_TRACE("CRecordTask::RecordThreadAction", this,
                     "m_pVideoRingBuffer->RegisterReader(%d,%d) return error in %d seconds!\r\n", run.readerInt,
                     m_pre_seconds, ToInt((now - run.reportTick) / 1000));
            run.reportTick = now;
        }
        int ret = 0;
        {
            vx::CAutoLock lock(m_reader_cs);
            if (run.video != nullptr) ret = run.video->RegisterReader(run.reader, m_pre_seconds);
        }
        if (ret > 0) return true;
        VX_TRACE("CRecordTask::RecordThreadAction", this, "register video reader failed, not data buffered, ret=%d\n",
                 ret);
        if (!SleepWhileRunning(5) || !Running()) return false;
    }
}

std::optional<CRecordTask::RunExit> CRecordTask::RegisterAudioReader(RunState& run) {
    VX_TRACE("CRecordTask::RecordThreadAction", this, "record file has audio,start register reader!");
    int failed = 0;
    if (!Running()) return RunExit::kStoppedAudioPending;
    bool registered = false;
    for (;;) {
        const std::uint32_t now = vx::TickCount();
        if (now - run.reportTick > 5000) {
            VX_TRACE("CRecordTask::RecordThreadAction", this,
                     "pAudioRingBuffer->RegisterReader(%d,%d) return error in %d seconds!\r\n", run.readerInt,
                     m_pre_seconds + 1, ToInt((now - run.reportTick) / 1000));
            run.reportTick = now;
        }
        if (failed > kAudioMaxFailures) {
            VX_TRACE("CRecordTask::RecordThreadAction", this, "no audio data buffered, disable audio recording.\n");
            vx::CAutoLock lock(m_reader_cs);
            m_audio_enable = 0;
            break;
        }
        if (run.audio == nullptr) {
            ++failed;
            SleepWhileRunning(5);
            VX_TRACE("CRecordTask::RecordThreadAction", this, "pTask->m_pAudioRingBuffer == NULL ");
        } else {
            vx::CAutoLock lock(m_reader_cs);
            const int ret = run.audio->RegisterReader(run.reader, m_pre_seconds + 1);
            if (ret > 0) {
                m_audio_enable = 1;
                registered = true;
                break;
            }
            VX_TRACE("CRecordTask::RecordThreadAction", this, "register audio reader failed[%d], not data bufffered!\n",
                     ret);
            ++failed;
        }
        if (run.audio != nullptr) SleepWhileRunning(5);
        if (!Running()) break;
    }
    if (!Running()) return registered ? RunExit::kStoppedBothRegistered : RunExit::kStoppedAudioPending;
    return std::nullopt;
}

bool CRecordTask::TakeFrameBuffer(RunState& run) {
    VX_TRACE("CRecordTask::RecordThreadAction", this,
             "recrod thread before RecordBegin, thread id = %d,m_audio_enable=%d\n", run.readerInt, m_audio_enable);
    for (;;) {
        if (run.mediaBuffer.Allocate(kMediaBufferSize)) return true;
        if (!Running()) {
            VX_TRACE("CRecordTask::RecordThreadAction", this, "media_buffer = NULL--------------!!!!!!\n");
            return false;
        }
        Pause(50);
    }
}

bool CRecordTask::RecordOneFile(RunState& run) {
    const std::uint32_t now = vx::TickCount();
    if (now - run.reportTick > 20000) {
        VX_TRACE("CRecordTask::RecordThreadAction", this, "record thread is running ...\r\n");
        run.reportTick = now;
    }
    if (!m_pCtrl || m_pCtrl->CheckDiskFreeSpace(GetStorageBase().c_str()) < 0) {
        VX_TRACE("CRecordTask::RecordThreadAction", this,
                 "freespace is too small when fork new record task, stop recording\n");
        for (int i = 0; i < 10; ++i) {
            if (Running()) Pause(100);
        }
        return true;
    }
    if (m_writer.Begin(m_audio_enable != 0) < 0) {
        VX_TRACE("CRecordTask::RecordThreadAction", this, "record begin failed, reader = %d\r\n", run.readerInt);
        Pause(100);
        return true;
    }
    const std::int32_t t = StretchedFileSeconds(m_max_file_seconds);
    const std::int32_t remaining = task_duration.load();
    if (remaining <= t) {
        VX_TRACE("CRecordTask::RecordThreadAction", this,
                 "All the reset duration= %d < m_max_file_seconds * 11/10 = %d, use one file to record "
                 "all.\n",
                 remaining, t);
    }
    // Without a usable per-file limit: one file for the whole duration, not a new file every moment.
    const std::int32_t fileSeconds = NextFileSeconds(remaining, m_max_file_seconds);
    run.heldAudio.held = false;
    PlaceReaders(run);
    const std::uint32_t fileStart = vx::TickCount();
    RecordFileFrames(run, fileStart, fileSeconds);
    const std::int32_t elapsed = static_cast<std::int32_t>((vx::TickCount() - fileStart) / 1000);
    VX_TRACE("CRecordTask::RecordThreadAction", this, "record task exit main loop...\n");
    if (m_writer.End() < 0) {
        VX_TRACE("CRecordTask::RecordThreadAction", this, "record end failed, reader = %d\n", run.readerInt);
    }
    task_duration.store(Clamp32(static_cast<std::int64_t>(task_duration.load()) - elapsed));
    if (task_duration <= 0) {
        // A later end asked while the last file closed: the recording goes on in a new file.
        if (!m_end_request.Close()) {
            const std::int64_t ahead = m_end_request.Take(vx::TickCount()).value_or(0);
            task_duration.store(Clamp32((ahead + 999) / 1000));
            return true;
        }
        VX_TRACE("CRecordTask::RecordThreadAction", this, "video record thread exit,all time reached--------\r\n");
        return false;
    }
    return true;
}

void CRecordTask::TakeLaterEnd(std::int64_t inFileMs, std::int64_t aheadMs, std::int64_t& fileLimitMs) {
    if (fileLimitMs < 0) return;  // an endless file: nothing to extend
    const std::int64_t remainingMs = static_cast<std::int64_t>(task_duration.load()) * 1000 - inFileMs;
    if (aheadMs <= remainingMs) return;  // the planned end reaches further already
    // task_duration counts from the current file's start, as the file's end subtracts its elapsed seconds.
    const std::int32_t seconds = Clamp32((inFileMs + aheadMs + 999) / 1000);
    task_duration.store(seconds);
    fileLimitMs = static_cast<std::int64_t>(NextFileSeconds(seconds, m_max_file_seconds)) * 1000;
    VX_TRACE("CRecordTask::RecordThreadAction", this, "record end moved later, duration=%d seconds\n", seconds);
}

// The readers of a new file go back the pre-record time: the video to a key frame, the audio to where the
// video starts.
void CRecordTask::PlaceReaders(RunState& run) {
    const bool videoPlaced = run.video != nullptr && run.video->FindKeyFrame(run.reader, m_pre_seconds + 1) >= 1;
    if (!videoPlaced) {
        VX_TRACE("CRecordTask::RecordThreadAction", this, "not find video keyframe....................");
    }
    if (m_audio_enable != 1 || run.audio == nullptr) return;
    // Audio starts at the audio frame at or just before the key frame.
    double firstVideo = 0.0;
    const int ret = videoPlaced && run.video->PeekFrameTime(run.reader, &firstVideo) != 0
                        ? run.audio->FindFrameAtTime(run.reader, firstVideo)
                        : run.audio->FindKeyFrame(run.reader, m_pre_seconds + 1);
    if (ret < 1) {
        VX_TRACE("CRecordTask::RecordThreadAction", this, "not find audio buffer %d....................", ret);
    }
}

// Read steps until a stop, the file's time (a negative limit is never reached: such a file lasts until the
// task is stopped) or its size limit.
void CRecordTask::RecordFileFrames(RunState& run, std::uint32_t fileStart, std::int32_t fileSeconds) {
    std::int64_t fileLimit = static_cast<std::int64_t>(fileSeconds) * 1000;
    run.reportTick = fileStart;
    while (Running()) {
        const std::uint32_t now = vx::TickCount();
        if (now - run.reportTick > 20000) {
            VX_TRACE("CRecordTask::RecordThreadAction", this,
                     "record thread is running (has record %d seconds,need record %d seconds)...\r\n",
                     ToInt((now - fileStart) / 1000), fileSeconds);
            run.reportTick = now;
        }
        if (const std::optional<std::int64_t> ahead = m_end_request.Take(now)) {
            TakeLaterEnd(static_cast<std::int64_t>(now - fileStart), *ahead, fileLimit);
        }
        if (fileLimit >= 0 && static_cast<std::int64_t>(now - fileStart) > fileLimit) {
            VX_TRACE("CRecordTask::RecordThreadAction", this, "avi record duration reached.\n");
            return;
        }
        if (m_writer.Full()) {
            VX_TRACE("CRecordTask::RecordThreadAction", this, "avi file size limit reached.\n");
            return;
        }
        RecordOneStep(run);
    }
}

CRecordTask::Waiting CRecordTask::PeekWaiting(RunState& run) const {
    Waiting w;
    w.audio = m_audio_enable == 1 && run.audio != nullptr &&
              run.audio->PeekFrameTime(run.reader, &run.audioTime, &w.audioLength) != 0;
    w.video = run.video != nullptr && run.video->PeekFrameTime(run.reader, &run.videoTime, &w.videoLength) != 0;
    return w;
}

// A video frame that skips slots fills them unless the frame after it, when it is there already, is not
// later: frames in decode order jump ahead and then hold still or go back. (The writer stops filling for
// good once it has seen stamps do that.)
bool CRecordTask::FillBeforeVideo(RunState& run) {
    double after = 0.0;
    if (!m_writer.VideoFrameWouldFill(run.videoTime) || run.video->PeekFrameTimeAt(run.reader, 1, &after) == 0) {
        return true;
    }
    return after > run.videoTime;
}

// How a read of the chosen stream is judged and what a failed one says: the texts differ, by a trailing
// newline, with what else is waiting, and stay as they are.
const CRecordTask::ReadRule& CRecordTask::ReadRuleFor(bool video, bool audioRecorded, const Waiting& waiting) {
    static const ReadRule kRules[] = {
        {1, 0, "read video frame failed!\n"},   // audio recorded, an audio frame waiting too
        {0, 0, "read video frame failed!"},     // audio recorded, no audio frame waiting
        {1, 10, "read video frame failed!\n"},  // video only
        {1, 0, "read audio frame failed!\n"},   // a video frame waiting too
        {1, 0, "read audio frame failed!"},     // no video frame waiting
    };
    if (!video) return kRules[waiting.video ? 3 : 4];
    if (!audioRecorded) return kRules[2];
    return kRules[waiting.audio ? 0 : 1];
}

void CRecordTask::RecordOneStep(RunState& run) {
    // One read step: exactly one frame, the earlier of the two, ties to audio.
    const Waiting waiting = PeekWaiting(run);
    const bool video = waiting.video && (!waiting.audio || run.videoTime < run.audioTime);
    if (!video && !waiting.audio) {
        Pause(50);
        m_writer.FlushIfDue(nullptr);
        return;
    }
    const bool fill = !video || FillBeforeVideo(run);
    if (!FitFrame(run, video ? waiting.videoLength : waiting.audioLength)) return;
    const bool wrote = ReadAndWrite(run, video, ReadRuleFor(video, m_audio_enable == 1, waiting), fill);
    const double* wroteTs = video ? &run.videoTime : &run.audioTime;  // the stamp of the frame just read
    m_writer.FlushIfDue(wrote ? wroteTs : nullptr);
}

// Reads the waiting frame of the stream into the frame buffer and writes it; true when it went into the file.
bool CRecordTask::ReadAndWrite(RunState& run, bool video, const ReadRule& rule, bool fill) {
    CRingBuffer* const ring = video ? run.video : run.audio;
    int key = 0;
    int length = 0;
    const int len = ring->Read(run.reader, run.mediaBuffer.Data(), run.mediaBuffer.Size(), &key,
                               video ? &run.videoTime : &run.audioTime, &length);
    if (len < rule.minLength) {
        if (rule.sleepMs != 0) Pause(rule.sleepMs);
        VX_TRACE("CRecordTask::RecordThreadAction", this, "%s", rule.failText);
        return false;
    }
    if (!WholeFrame(len, length)) return false;
    return video ? WriteVideo(run, key, len, fill) : WriteAudio(run, len);
}

// Room for the waiting frame of length bytes; while the memory is not there, the step waits.
bool CRecordTask::FitFrame(RunState& run, int length) {
    if (run.mediaBuffer.Fit(length)) return true;
    VX_TRACE("CRecordTask::RecordThreadAction", this, "media_buffer for %d bytes failed, retrying\n", length);
    Pause(50);
    m_writer.FlushIfDue(nullptr);
    return false;
}

// A frame that a reader a whole ring behind saw replaced between peek and read could be longer than the
// room made for it: never written cut.
bool CRecordTask::WholeFrame(int len, int length) {
    if (len >= length) return true;
    VX_TRACE("CRecordTask::RecordThreadAction", this, "frame of %d bytes replaced while read, dropped\n", length);
    return false;
}

// WriteVideo and WriteAudio: true when the frame went into the file.
bool CRecordTask::WriteVideo(RunState& run, int key, int len, bool fill) {
    const bool first = !m_writer.HasVideo();
    if (m_writer.AddVideoAt(key, run.mediaBuffer.Data(), len, run.videoTime, fill) != 0) return false;
    CHeldAudio& held = run.heldAudio;
    if (!first || !held.held) return true;
    held.held = false;
    // Only the frame just before the video: one after a gap in the audio would start it early.
    if (run.audioStep <= 0.0 || run.videoTime - held.time <= run.audioStep) {
        m_writer.AddAudio(held.bytes.data(), static_cast<int>(held.bytes.size()));
    }
    return true;
}

bool CRecordTask::WriteAudio(RunState& run, int len) {
    if (run.audioSeen && run.audioTime > run.lastAudioTime) run.audioStep = run.audioTime - run.lastAudioTime;
    run.audioSeen = true;
    run.lastAudioTime = run.audioTime;
    const BYTE* const data = run.mediaBuffer.Data();
    if (m_writer.HasVideo()) return m_writer.AddAudio(data, len) == 0;
    // Before the file's first video frame: the one held before is dropped by the writer (with its
    // trace), this one is held.
    CHeldAudio& held = run.heldAudio;
    if (held.held) m_writer.AddAudio(held.bytes.data(), static_cast<int>(held.bytes.size()));
    held.held = false;
    try {
        held.bytes.assign(data, data + len);
    } catch (const std::bad_alloc&) {
        return false;  // no memory to hold it: the file's audio starts one frame later
    }
    held.time = run.audioTime;
    held.held = true;
    return false;
}

void CRecordTask::EndRun(RunState& run, RunExit exit) {
    m_end_request.Shut();
    m_writer.EndRecording();
    switch (exit) {
        case RunExit::kStoppedVideoRegistered:
            if (run.video != nullptr) run.video->UnregisterReader(run.reader);
            [[fallthrough]];
        case RunExit::kStoppedNothingRegistered:
            VX_TRACE("CRecordTask::RecordThreadAction", this, "record task terminated while waiting video frame.\n");
            break;
        case RunExit::kStoppedBothRegistered:
            if (run.audio != nullptr) run.audio->UnregisterReader(run.reader);
            [[fallthrough]];
        case RunExit::kStoppedAudioPending:
            if (run.video != nullptr) run.video->UnregisterReader(run.reader);
            VX_TRACE("CRecordTask::RecordThreadAction", this, "record task terminated while waiting audio frame.\n");
            break;
        case RunExit::kFinished:
            if (run.video != nullptr) run.video->UnregisterReader(run.reader);
            if (m_audio_enable == 1 && run.audio != nullptr) run.audio->UnregisterReader(run.reader);
            // An abandoned thread's id was already cleared, and the task cannot have been restarted since.
            m_thread_id.store(0);
            run.mediaBuffer.Reset();
            m_thread_running.store(0);
            // The handle stays for the control's side to close (see CloseThreadHandle): a stopper may be
            // reading the exit code through it right now.
            VX_TRACE("CRecordTask::RecordThreadAction", this, "CRecordTask::RecordThreadAction record task exited.\n");
            break;
    }
}
