// Waiting for record threads that were asked to stop: the one loop behind CRecordTask::Stop and the
// control's stop operations. Control's thread.
#pragma once

#include <cstdint>

#include "platform/Time.h"

// Polls the threads of the tasks that forEachTask(visit) hands to visit(task&), every 10 ms and at
// most polls times, until none is left running. A task whose handle is gone (closed, or its thread
// abandoned) is not waited for. For each thread seen ended, onEnded(task) runs and the task's handle is
// closed. Returns true when none is left running; the caller decides what becomes of the rest. Nothing is
// allocated, so that a stop works without memory too. A task is anything with the record task's
// HasThreadHandle, ThreadHasEnded and CloseThreadHandle.
template <class ForEachTask, class OnEnded>
bool WaitForTaskThreads(ForEachTask forEachTask, int polls, OnEnded onEnded) {
    constexpr std::uint32_t kPollMs = 10;
    for (int poll = 0; poll < polls; ++poll) {
        bool waiting = false;
        forEachTask([&](auto& task) {
            if (!task.HasThreadHandle()) return;
            if (task.ThreadHasEnded()) {
                onEnded(task);
                task.CloseThreadHandle();
            } else {
                waiting = true;
            }
        });
        if (!waiting) return true;
        vx::SleepMs(kPollMs);
    }
    return false;
}
