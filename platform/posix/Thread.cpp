#include "platform/Thread.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Types.h"

namespace {

// Ids come from a counter rather than gettid: the creator learns the id before the thread runs, and an id
// is never reused within the process, so a stale id cannot name a later thread.
std::atomic<std::uint32_t> g_nextThreadId{1};
thread_local std::uint32_t t_threadId = 0;

std::uint32_t NewThreadId() {
    for (;;) {
        const std::uint32_t id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
        if (id != 0) return id;  // 0 means "no thread" to callers; skip it when the counter wraps
    }
}

// What the handle and the running thread share. Whichever lets go last frees it, so a handle may be
// closed while the thread runs and the exit code stays readable until the handle is closed.
struct ThreadState {
    vx::ThreadProc proc = nullptr;
    void* arg = nullptr;
    std::uint32_t id = 0;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;                          // guarded by mutex
    std::uint32_t exitCode = vx::kStillActive;  // guarded by mutex
};

void* ThreadEntry(void* raw) {
    // This thread's own share of the state.
    const std::unique_ptr<std::shared_ptr<ThreadState>> own(static_cast<std::shared_ptr<ThreadState>*>(raw));
    ThreadState& state = **own;
    t_threadId = state.id;
    const std::uint32_t code = state.proc(state.arg);
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.exitCode = code;
        state.done = true;
    }
    state.ended.notify_all();
    return nullptr;
}

}  // namespace

namespace vx {

// The handle's share of the state.
struct ThreadObject {
    std::shared_ptr<ThreadState> state;
};

ThreadHandle ThreadStart(ThreadProc proc, void* arg, std::uint32_t* pThreadId, int* pError) {
    // pthread_create returns its error instead of setting errno.
    auto fail = [pError](int error) -> ThreadHandle {
        if (pError != nullptr) *pError = error;
        return nullptr;
    };
    if (proc == nullptr) return fail(EINVAL);
    std::unique_ptr<ThreadObject> handle;
    std::unique_ptr<std::shared_ptr<ThreadState>> threadShare;
    try {
        auto state = std::make_shared<ThreadState>();
        state->proc = proc;
        state->arg = arg;
        state->id = NewThreadId();
        handle = std::make_unique<ThreadObject>(ThreadObject{state});
        threadShare = std::make_unique<std::shared_ptr<ThreadState>>(std::move(state));
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
    const std::uint32_t id = handle->state->id;

    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0) return fail(rc);
    // Detached: nobody joins; the shared state carries the end and the exit code.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, ThreadEntry, threadShare.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(rc);
    (void)threadShare.release();  // the new thread owns it now
    if (pThreadId != nullptr) *pThreadId = id;
    return handle.release();
}

bool ThreadGetExitCode(ThreadHandle handle, std::uint32_t* pExitCode) {
    if (handle == nullptr || pExitCode == nullptr) return false;
    ThreadState& state = *handle->state;
    const std::lock_guard<std::mutex> lock(state.mutex);
    *pExitCode = state.done ? state.exitCode : kStillActive;
    return true;
}

bool ThreadWait(ThreadHandle handle, std::uint32_t timeoutMs) {
    if (handle == nullptr) return false;
    ThreadState& state = *handle->state;
    std::unique_lock<std::mutex> lock(state.mutex);
    return state.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&state] { return state.done; });
}

void ThreadCloseHandle(ThreadHandle handle) { delete handle; }

std::uint32_t CurrentThreadId() {
    if (t_threadId == 0) t_threadId = NewThreadId();  // a thread this layer did not start
    return t_threadId;
}

}  // namespace vx
