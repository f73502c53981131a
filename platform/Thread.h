// Threads with a handle, an id and an exit state, in the manner of _beginthreadex.
//
// A handle stays valid until ThreadCloseHandle, whether or not the thread has ended; the thread itself
// never needs it. Closing the handle of a running thread only gives up the right to ask about it.
#pragma once

#include <cstdint>

namespace vx {

struct ThreadObject;                 // opaque; a HANDLE on Windows
using ThreadHandle = ThreadObject*;  // nullptr: no thread

using ThreadProc = std::uint32_t (*)(void* arg);

// Starts proc(arg) on a new thread. Returns its handle, or nullptr when no thread could be created.
// *pThreadId receives the new thread's id; the thread may already run before the store is visible.
// On failure *pError (when given) receives the system's error number for it (pthread_create's result,
// the C runtime's errno on Windows; EINVAL for a null proc, ENOMEM without memory).
ThreadHandle ThreadStart(ThreadProc proc, void* arg, std::uint32_t* pThreadId, int* pError = nullptr);

// Exit code of the thread, or kStillActive (259) while it runs. false when the handle cannot be asked.
bool ThreadGetExitCode(ThreadHandle handle, std::uint32_t* pExitCode);

// Waits up to timeoutMs for the thread to end; true when it has ended.
bool ThreadWait(ThreadHandle handle, std::uint32_t timeoutMs);

// Releases the handle (once). The thread, if it still runs, goes on.
void ThreadCloseHandle(ThreadHandle handle);

// Id of the calling thread: stable for the thread's life and never 0.
std::uint32_t CurrentThreadId();

}  // namespace vx
