// Starting, querying and stopping recordings by FileID.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "control/ResultCodes.h"
#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"
#include "platform/Time.h"
#include "record/RecordTask.h"
#include "record/ThreadWait.h"
#include "trace/debug_util.h"

namespace {

constexpr int kMultiStopPasses = 1000;  // StopMultiFile waits about 10 s

}  // namespace

CVexmoraCtrl::TaskPlace CVexmoraCtrl::FindTask(std::int32_t FileID) const {
    for (RECORD_STREAM_ENTRY* p = m_pStreamList; p != nullptr; p = p->pNext) {
        for (int i = 0; i < kMaxTasksPerStream; ++i) {
            const std::shared_ptr<CRecordTask>& task = p->pRecordTask[i];
            if (task && task->FileId() == FileID) return {p, i};
        }
    }
    return {};
}

void CVexmoraCtrl::FireTaskEnd(CRecordTask& task, const std::string& path) {
    vx::CBstr bstr(vx::BstrFromMultiByte(path.c_str()));
    Fire_ProcessEnd(task.FileId(), bstr.Get());
}

HRESULT CVexmoraCtrl::BeginFile(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                                std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile, std::int32_t* pFileID) {
    if (DurationSeconds != 0 || MaxSecondsPerFile != 0) {
        return BeginFileEx(StreamID, StoragePath, PreRecordSeconds, DurationSeconds, MaxSecondsPerFile, -1, pFileID);
    }
    // Pre-record mode: sizes the ring buffers the stream creates later; pFileID is left as it was.
    VX_TRACE("CVexmoraCtrl::BeginFile", this, "CVexmoraCtrl::BeginFile():set the pre record time. PreRecTime=%ld",
             static_cast<long>(PreRecordSeconds));  // long only because the trace text says %ld
    vx::CAutoLock lock(m_csCtrl);
    RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
    if (pEntry != nullptr) pEntry->PreRecTime = PreRecordSeconds;
    return S_OK;
}

HRESULT CVexmoraCtrl::BeginFileEx(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                                  std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile, std::int32_t StreamType,
                                  std::int32_t* pFileID) {
    vx::CAutoLock lock(m_csCtrl);
    const std::int32_t result =
        StartRecording(StreamID, StoragePath, PreRecordSeconds, DurationSeconds, MaxSecondsPerFile, StreamType);
    if (pFileID != nullptr) *pFileID = result;
    return S_OK;
}

std::int32_t CVexmoraCtrl::StartRecording(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                                          std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile,
                                          std::int32_t StreamType) {
    RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
    if (pEntry == nullptr) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): StreamID =0x%x not found\n",
                 static_cast<std::uint32_t>(StreamID));
        return vx::result::kBeginUnknownStream;
    }
    if (!pEntry->pVideoParam || !pEntry->pVideoRingBuffer) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): video param not set\n");
        return vx::result::kBeginNoVideoParams;
    }
    const int check = CheckDiskFreeSpace(StoragePath);
    if (check < 0) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "CheckDiskFreeSpace return %d\n", check);
        return vx::result::kBeginStorageUnusable;
    }
    // The task keeps its folder in a fixed array: a longer one would leave the task with a stale or empty
    // folder, so it is refused here as a storage failure, before anything changes.
    std::string storageBase;
    try {
        storageBase = vx::MultiByteFromBstr(StoragePath);
    } catch (const std::bad_alloc&) {
        return vx::result::kBeginStorageUnusable;
    }
    if (storageBase.size() >= static_cast<std::size_t>(MAX_STORAGE_BASE)) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): StoragePath is too long, length=%d\n",
                 static_cast<int>(storageBase.size() > 0x7FFFFFFF ? 0x7FFFFFFF : storageBase.size()));
        return vx::result::kBeginStorageUnusable;
    }

    // Lives for this call only; on the stack, so there is no allocation to retry.
    RECORD_TASK_PARAM param{};
    param.width = pEntry->pVideoParam->width;
    param.height = pEntry->pVideoParam->height;
    param.bitrate = pEntry->pVideoParam->bitrate;
    param.framerate = pEntry->pVideoParam->framerate;
    param.audio_enable = (pEntry->pAudioParam && pEntry->pAudioRingBuffer) ? 1 : 0;
    param.pre_seconds = PreRecordSeconds;
    param.duration = DurationSeconds;
    param.max_file_seconds = MaxSecondsPerFile;
    param.pVideoParam = pEntry->pVideoParam.get();
    param.pAudioParam = pEntry->pAudioParam.get();
    param.pVideoRingBuffer = pEntry->pVideoRingBuffer;
    param.pAudioRingBuffer = pEntry->pAudioRingBuffer;
    VX_TRACE("CVexmoraCtrl::BeginFileEx", this,
             "CVexmoraCtrl::BeginFile(), prepare to start one task, audio_enable=%d\n", param.audio_enable);

    int pos = 0;
    while (pos < kMaxTasksPerStream && pEntry->pRecordTask[pos] && !pEntry->pRecordTask[pos]->IsDone()) {
        ++pos;
    }
    if (pos == kMaxTasksPerStream) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): too many record task for one stream!\n");
        return vx::result::kBeginTooManyRecordings;
    }
    VX_TRACE("CVexmoraCtrl::BeginFileEx", this,
             "CVexmoraCtrl::BeginFile(), new record task, stream=0x%08x, task pos=%d.\n",
             static_cast<std::uint32_t>(StreamID), pos);

    std::shared_ptr<CRecordTask>& slot = pEntry->pRecordTask[pos];
    if (!m_pHostLink) {
        // FinalConstruct did not run (or failed): a task would have no way to its control.
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): new CRecordTask = NULL !!!!!!\n");
        return vx::result::kBeginNoTask;
    }
    if (!slot) {
        try {
            slot = std::make_shared<CRecordTask>(&param, m_pHostLink, StreamType);
        } catch (const std::bad_alloc&) {
            slot.reset();
        }
    } else {
        slot->SetTaskParam(&param, m_pHostLink, StreamType);
    }
    if (!slot) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): new CRecordTask = NULL !!!!!!\n");
        return vx::result::kBeginNoTask;
    }

    slot->SetStorageBase(storageBase.c_str());
    slot->SetVolData(pEntry->pVideoParam->vol, pEntry->pVideoParam->vol_len);

    if (slot->Start(slot) == 0) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): Start record task failed.\n");
        slot.reset();
        return vx::result::kBeginNoThread;
    }
    // Start set the FileID before the thread could run; read back here, since a thread that ends at once
    // clears its thread id.
    const std::int32_t FileID = slot->FileId();
    VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): return FileID=0x%08x, %d\n",
             static_cast<std::uint32_t>(FileID), FileID);
    return FileID;
}

HRESULT CVexmoraCtrl::StopFile(std::int32_t FileID, std::int32_t* pRetVal) {
    VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): begin to stop file, FileID=%x\n",
             static_cast<std::uint32_t>(FileID));
    vx::CAutoLock lock(m_csCtrl);
    std::int32_t result = vx::result::kUnknownFile;
    const TaskPlace place = FindTask(FileID);
    if (place.pEntry == nullptr) {
        VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): FileID=0x%x not found.\n",
                 static_cast<std::uint32_t>(FileID));
    } else {
        const std::shared_ptr<CRecordTask> task = place.pEntry->pRecordTask[place.nSlot];
        VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): begin stop record task, pos=%d.\n", place.nSlot);
        task->Stop();
        // The slot is emptied before the host hears of the end: a ProcessEnd handler that stops the same
        // FileID again finds nothing instead of firing once more, and a thread still finishing keeps the
        // task alive through its own reference.
        place.pEntry->pRecordTask[place.nSlot].reset();
        if (!task->GetFileName().empty()) {
            const std::string path = task->GetFilePath();
            VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): before Fire_ProcessEnd: file=%s\n", path.c_str());
            FireTaskEnd(*task, path);
            VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): after Fire_ProcessEnd: file=%s\n", path.c_str());
        }
        result = vx::result::kOk;
        VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): after stop record task %d.\n", place.nSlot);
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

HRESULT CVexmoraCtrl::StopMultiFile(const std::int32_t* FileIDList, std::int32_t count, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    // A missing list is taken as an empty one.
    if (count >= 1 && FileIDList != nullptr) {
        std::vector<std::shared_ptr<CRecordTask>> tasks;
        try {
            tasks.reserve(static_cast<std::size_t>(count));
            for (std::int32_t k = 0; k < count; ++k) {
                const TaskPlace place = FindTask(FileIDList[k]);
                if (place.pEntry == nullptr) continue;
                tasks.push_back(place.pEntry->pRecordTask[place.nSlot]);
                tasks.back()->RequestStop();
            }
        } catch (const std::bad_alloc&) {
            // The tasks asked so far are waited for; the rest of the list goes unstopped.
        }
        WaitForTaskThreads(
            [&tasks](auto visit) {
                for (const auto& task : tasks) visit(*task);
            },
            kMultiStopPasses, [](CRecordTask&) {});
        // Threads that did not end in time are given up, never killed: they finish on their own reference.
        for (const auto& task : tasks) {
            if (task->HasThreadHandle()) task->Abandon();
        }
    }
    if (pRetVal != nullptr) *pRetVal = 0;
    return S_OK;
}

std::int32_t CVexmoraCtrl::ExtendFile(std::int32_t FileID, std::int32_t Seconds) {
    vx::CAutoLock lock(m_csCtrl);
    const TaskPlace place = FindTask(FileID);
    if (place.pEntry == nullptr) return vx::result::kExtendUnknownFile;
    if (!place.pEntry->pRecordTask[place.nSlot]->AskLaterEnd(Seconds)) return vx::result::kExtendEnded;
    VX_TRACE("CVexmoraCtrl::ExtendFile", this, "FileID=0x%x records on for %d seconds at least\n",
             static_cast<std::uint32_t>(FileID), Seconds);
    return vx::result::kOk;
}

HRESULT CVexmoraCtrl::ExistFileStatus(std::int32_t FileID, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    std::int32_t result = vx::result::kOk;
    if (FindTask(FileID).pEntry == nullptr) {
        VX_TRACE("CVexmoraCtrl::ExistFileStatus", this, "FileID=0x%x not found.\n", static_cast<std::uint32_t>(FileID));
        result = vx::result::kUnknownFile;
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}
