/*
 * Judges a record thread ended by its exit code or by the task's IsDone.
 */
#include "record/ThreadWait.h"

#include "platform/Types.h"

bool ThreadHasEnded(const CRecordTask& task, vx::ThreadHandle handle) {
    std::uint32_t code = vx::kStillActive;
    // Without a readable exit code, IsDone alone decides.
    if (handle == nullptr || !vx::ThreadGetExitCode(handle, &code)) code = vx::kStillActive;
    return code != vx::kStillActive || task.IsDone();
}
