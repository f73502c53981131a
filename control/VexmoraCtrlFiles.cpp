// Starting, querying and stopping recordings by FileID.
#include <cstdint>

#include "control/VexmoraCtrl.h"
#include "trace/debug_util.h"

HRESULT CVexmoraCtrl::BeginFile(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                                std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile, std::int32_t* pFileID) {
    if (DurationSeconds != 0 || MaxSecondsPerFile != 0) {
        return BeginFileEx(StreamID, StoragePath, PreRecordSeconds, DurationSeconds, MaxSecondsPerFile, -1, pFileID);
    }
    // Pre-record mode: sizes the ring buffers the stream creates later; pFileID is left as it was.
    VX_TRACE("CVexmoraCtrl::BeginFile", this, "CVexmoraCtrl::BeginFile():set the pre record time. PreRecTime=%ld",
             static_cast<long>(PreRecordSeconds));
    vx::CAutoLock lock(m_csCtrl);
    RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
    if (pEntry != nullptr) pEntry->PreRecTime = PreRecordSeconds;
    return S_OK;
}

HRESULT CVexmoraCtrl::BeginFileEx(std::int32_t StreamID, BSTR StoragePath, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t* pFileID) {
    vx::CAutoLock lock(m_csCtrl);
    std::int32_t result = -5;  // record tasks are not wired in yet
    RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
    if (pEntry == nullptr) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): StreamID =0x%x not found\n",
                 static_cast<std::uint32_t>(StreamID));
        result = -1;
    } else if (!pEntry->pVideoParam || !pEntry->pVideoRingBuffer) {
        VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "BeginFile(): video param not set\n");
        result = -2;
    } else {
        const int check = CheckDiskFreeSpace(StoragePath);
        if (check < 0) {
            VX_TRACE("CVexmoraCtrl::BeginFileEx", this, "CheckDiskFreeSpace return %d\n", check);
            result = -3;
        }
    }
    if (pFileID != nullptr) *pFileID = result;
    return S_OK;
}

HRESULT CVexmoraCtrl::StopFile(std::int32_t FileID, std::int32_t* pRetVal) {
    VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): begin to stop file, FileID=%x\n",
             static_cast<std::uint32_t>(FileID));
    vx::CAutoLock lock(m_csCtrl);
    VX_TRACE("CVexmoraCtrl::StopFile", this, "StopFile(): FileID=0x%x not found.\n", static_cast<std::uint32_t>(FileID));
    if (pRetVal != nullptr) *pRetVal = -1;
    return S_OK;
}

HRESULT CVexmoraCtrl::StopMultiFile(const std::int32_t*, std::int32_t, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    if (pRetVal != nullptr) *pRetVal = 0;
    return S_OK;
}

HRESULT CVexmoraCtrl::ExistFileStatus(std::int32_t FileID, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    VX_TRACE("CVexmoraCtrl::ExistFileStatus", this, "FileID=0x%x not found.\n", static_cast<std::uint32_t>(FileID));
    if (pRetVal != nullptr) *pRetVal = -1;
    return S_OK;
}
