// Stopping streams and the whole control.
#include <cstdint>
#include <string>

#include "control/ResultCodes.h"
#include "control/VexmoraCtrl.h"
#include "platform/Time.h"
#include "record/RecordTask.h"
#include "record/ThreadWait.h"
#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

namespace {

constexpr int kStopAllPasses = 300;  // StopAll waits about 3 s for all threads together

// Calls fn(task) for every task in the slots of every stream of the list.
template <class Fn>
void ForEachTask(RECORD_STREAM_ENTRY* list, Fn fn) {
    for (RECORD_STREAM_ENTRY* p = list; p != nullptr; p = p->pNext) {
        for (const auto& task : p->pRecordTask) {
            if (task) fn(*task);
        }
    }
}

}  // namespace

void CVexmoraCtrl::UnlinkStream(RECORD_STREAM_ENTRY* pEntry) {
    m_streamIndex.erase(pEntry->nStreamID);
    if (pEntry->pPrev != nullptr) {
        pEntry->pPrev->pNext = pEntry->pNext;
    } else {
        m_pStreamList = pEntry->pNext;
    }
    if (pEntry->pNext != nullptr) pEntry->pNext->pPrev = pEntry->pPrev;
    pEntry->pPrev = nullptr;
    pEntry->pNext = nullptr;
}

void CVexmoraCtrl::ReleaseStream(RECORD_STREAM_ENTRY* pEntry) {
    // Only dropped here: a record thread still finishing holds its own references to the rings.
    pEntry->pAudioParam.reset();
    pEntry->pVideoParam.reset();
    pEntry->pAudioRingBuffer.reset();
    pEntry->pVideoRingBuffer.reset();
    delete pEntry;
}

HRESULT CVexmoraCtrl::Begin(std::int32_t* pRetVal) {
    if (pRetVal != nullptr) *pRetVal = 0;
    return S_OK;
}

HRESULT CVexmoraCtrl::Stop(std::int32_t* pRetVal) {
    StopAll();
    if (pRetVal != nullptr) *pRetVal = 0;
    return S_OK;
}

HRESULT CVexmoraCtrl::StopWithOutWait(std::int32_t* pRetVal) {
    VX_TRACE("CVexmoraCtrl::StopWithOutWait", this, "CVexmoraCtrl::StopWithOutWait() start....\n");
    {
        vx::CAutoLock lock(m_csCtrl);
        ForEachTask(m_pStreamList, [](CRecordTask& task) { task.RequestStop(); });
    }
    if (pRetVal != nullptr) *pRetVal = 0;
    VX_TRACE("CVexmoraCtrl::StopWithOutWait", this, "CVexmoraCtrl::StopWithOutWait() end....\n");
    return S_OK;
}

HRESULT CVexmoraCtrl::StopStream(std::int32_t StreamID, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    std::int32_t result = vx::result::kUnknownStream;
    RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
    if (pEntry != nullptr) {
        const std::uint32_t hexId = static_cast<std::uint32_t>(StreamID);
        VX_TRACE("CVexmoraCtrl::StopStream", this, "StopStream: 0x%x==%d ...\n", hexId, StreamID);
        // Out of the list first: a ProcessEnd handler that calls back in finds the stream gone instead of
        // removing it a second time under our feet.
        UnlinkStream(pEntry);
        for (int i = 0; i < kMaxTasksPerStream; ++i) {
            const std::shared_ptr<CRecordTask> task = pEntry->pRecordTask[i];
            if (!task) continue;
            VX_TRACE("CVexmoraCtrl::StopStream", this, "streamid=0x%08x==%d, stop record task %d\n", hexId, StreamID,
                     i);
            const std::uint32_t begin = vx::TickCount();
            task->Stop();
            VX_TRACE("CVexmoraCtrl::StopStream", this, "streamid=0x%08x=%d, stop record task %d use time: %d ms.\n",
                     hexId, StreamID, i, static_cast<int>(vx::TickCount() - begin));
            // Fired even for a task that never began a file: the path is then the folder and a separator.
            FireTaskEnd(*task, task->GetFilePath());
            pEntry->pRecordTask[i].reset();
            VX_TRACE("CVexmoraCtrl::StopStream", this, "streamid=0x%08x=%d, stop record task %d ok.\n", hexId, StreamID,
                     i);
        }
        ReleaseStream(pEntry);
        VX_TRACE("CVexmoraCtrl::StopStream", this, "StopStream: 0x%x ok.\n", hexId);
        result = vx::result::kOk;
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

int CVexmoraCtrl::LiveRecordThreads() { return CRecordTask::LiveThreadCount(); }

int CVexmoraCtrl::StopAll() {
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll()\n");
    vx::CAutoLock lock(m_csCtrl);
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() start...\n");

    ForEachTask(m_pStreamList, [](CRecordTask& task) { task.RequestStop(); });
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() set exit flag ok.\n");

    if (m_pStreamList != nullptr) {
        const auto everyTask = [this](auto visit) { ForEachTask(m_pStreamList, visit); };
        WaitForTaskThreads(everyTask, kStopAllPasses, [this](CRecordTask& task) {
            const std::int32_t id = task.FileId();
            VX_TRACE("CVexmoraCtrl::StopAll", this, "StopAll(): thread exited, file id=0x%08x, %d\n",
                     static_cast<std::uint32_t>(id), id);
        });
    }
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() check exited ok.\n");

    // A thread that did not end in time is given up, never killed: it finishes on its own references to
    // its task and ring buffers, which therefore outlive the slots and entries dropped below.
    ForEachTask(m_pStreamList, [this](CRecordTask& task) {
        if (!task.HasThreadHandle()) return;
        const std::int32_t id = task.FileId();
        VX_TRACE("CVexmoraCtrl::StopAll", this, "StopAll(): thread terminated, file id=0x%08x, %d\n",
                 static_cast<std::uint32_t>(id), id);
        task.Abandon();
    });
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() terminate unexited thread ok.\n");

    // The whole list leaves the control before any ProcessEnd handler runs, so a handler that calls back
    // in sees an empty control, and streams it registers meanwhile are not swept away with the old ones.
    RECORD_STREAM_ENTRY* pList = m_pStreamList;
    m_pStreamList = nullptr;
    m_streamIndex.clear();
    while (pList != nullptr) {
        RECORD_STREAM_ENTRY* pEntry = pList;
        pList = pEntry->pNext;
        for (auto& slot : pEntry->pRecordTask) {
            if (!slot) continue;
            const std::shared_ptr<CRecordTask> task = slot;
            if (!task->GetFileName().empty()) FireTaskEnd(*task, task->GetFilePath());
            slot.reset();
        }
        ReleaseStream(pEntry);
    }
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() delete entries ok.\n");
    return 0;
}
