// How the stop operations tell that a record thread is over (control internal).
#pragma once

#include "platform/Thread.h"
#include "record/RecordTask.h"

namespace vx_control {

// True once the task's thread need not be waited for: it has ended, or it says it is done. An exit code
// that cannot be read counts as still running.
inline bool ThreadHasEnded(CRecordTask& task, vx::ThreadHandle handle) {
    std::uint32_t code = vx::kStillActive;
    if (!vx::ThreadGetExitCode(handle, &code)) code = vx::kStillActive;
    return code != vx::kStillActive || task.m_thread_done.load() == 1;
}

}  // namespace vx_control
