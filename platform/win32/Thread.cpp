/*
 * Runs a plain function on a new Win32 thread and wraps the calls on its handle. ThreadStart packs
 * the function and its argument in a heap block, which belongs to ThreadEntry once the thread
 * exists. The caller owns the returned handle until ThreadCloseHandle, which neither stops the
 * thread nor waits for it.
 */
#include "platform/Thread.h"

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <memory>
#include <new>

namespace {

struct StartArgs {
    vx::ThreadProc proc;
    void* arg;
};

// _beginthreadex wants a __stdcall entry; ThreadProc is a plain function.
unsigned __stdcall ThreadEntry(void* raw) {
    // Takes over the block, so it is freed when proc returns; ThreadStart must not touch it after
    // a successful start.
    const std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(raw));
    return args->proc(args->arg);
}

HANDLE ToHandle(vx::ThreadHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

namespace vx {

ThreadHandle ThreadStart(ThreadProc proc, void* arg, std::uint32_t* pThreadId, int* pError) {
    auto fail = [pError](int error) -> ThreadHandle {
        if (pError != nullptr) *pError = error;
        return nullptr;
    };
    if (proc == nullptr) return fail(EINVAL);
    auto* args = new (std::nothrow) StartArgs{proc, arg};
    if (args == nullptr) return fail(ENOMEM);
    unsigned id = 0;
    // The C runtime's start sets up its per-thread data, which CreateThread would not.
    const std::uintptr_t h = _beginthreadex(nullptr, 0, ThreadEntry, args, 0, &id);
    if (h == 0) {
        const int error = errno;  // _beginthreadex reports through errno
        // No thread took the block, so it is freed here; errno was copied first because later
        // runtime calls may change it.
        delete args;
        return fail(error);
    }
    if (pThreadId != nullptr) *pThreadId = id;
    return reinterpret_cast<ThreadHandle>(h);
}

bool ThreadGetExitCode(ThreadHandle handle, std::uint32_t* pExitCode) {
    if (handle == nullptr || pExitCode == nullptr) return false;
    // A thread that is still running reads as 259 (STILL_ACTIVE), so wait for it before relying on
    // the code.
    DWORD code = 0;
    if (!GetExitCodeThread(ToHandle(handle), &code)) return false;
    *pExitCode = code;
    return true;
}

bool ThreadWait(ThreadHandle handle, std::uint32_t timeoutMs) {
    if (handle == nullptr) return false;
    // A timeout and a failed wait both give false. A timeout of 0 only polls, and 0xFFFFFFFF
    // (INFINITE) waits without limit.
    return WaitForSingleObject(ToHandle(handle), timeoutMs) == WAIT_OBJECT_0;
}

void ThreadCloseHandle(ThreadHandle handle) {
    if (handle != nullptr) CloseHandle(ToHandle(handle));
}

std::uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace vx
