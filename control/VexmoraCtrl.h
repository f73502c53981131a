// CVexmoraCtrl: the recorder control. Stream registry and intake, recordings by FileID, stopping and
// teardown, the storage check and the notifications that reach the host's event sinks.
//
// The public operations have the shape of the automation interface IVexmoraCtrl: every one returns S_OK
// and writes its outcome into the last parameter. The Windows COM frame forwards to them; a Linux host
// calls them directly. Unless said otherwise, call them on the thread that called FinalConstruct (the
// host's thread); AddVideoFrame and AddAudioFrame may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/Lock.h"
#include "platform/MessageWindow.h"
#include "platform/Types.h"
#include "record/IRecordHost.h"

#include "control/EventProxy.h"
#include "control/StreamEntry.h"

class CVexmoraCtrl : public IRecordHost, public CProxy_IVexmoraCtrlEvents {
public:
    CVexmoraCtrl();
    virtual ~CVexmoraCtrl();
    CVexmoraCtrl(const CVexmoraCtrl&) = delete;
    CVexmoraCtrl& operator=(const CVexmoraCtrl&) = delete;

    // Lifecycle: FinalConstruct once after construction, FinalRelease once before destruction, both on the
    // host's thread (the destructor runs FinalRelease if the owner did not).
    HRESULT FinalConstruct();
    void FinalRelease();

    // IVexmoraCtrl, in interface order.
    HRESULT Begin(std::int32_t* pRetVal);
    HRESULT Stop(std::int32_t* pRetVal);
    HRESULT BeginStream(std::int32_t StreamID, std::int32_t* pRetVal);
    HRESULT StopStream(std::int32_t StreamID, std::int32_t* pRetVal);
    HRESULT SetVideoParam(std::int32_t StreamID, const BYTE* VideoParam, std::int32_t ParamLength,
                          std::int32_t* pRetVal);
    HRESULT SetAudioParam(std::int32_t StreamID, const BYTE* AudioParam, std::int32_t ParamLength,
                          std::int32_t* pRetVal);
    HRESULT AddVideoFrame(std::int32_t StreamID, const BYTE* pFrame, std::int32_t FrameLength, const BYTE* pExtra,
                          std::int32_t ExtraLength, std::int32_t* pRetVal);
    HRESULT AddAudioFrame(std::int32_t StreamID, const BYTE* pFrame, std::int32_t FrameLength, const BYTE* pExtra,
                          std::int32_t ExtraLength, std::int32_t* pRetVal);
    HRESULT BeginFile(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                      std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile, std::int32_t* pFileID);
    HRESULT StopFile(std::int32_t FileID, std::int32_t* pRetVal);
    HRESULT StopMultiFile(const std::int32_t* FileIDList, std::int32_t count, std::int32_t* pRetVal);
    HRESULT ExistFileStatus(std::int32_t FileID, std::int32_t* pRetVal);
    // Not an automation method (the library's only): the recording goes on until at least Seconds from now
    // (1 to 1,000,000); a planned end further ahead stays. 0 done, -1 FileID not found, -2 the recording has
    // ended (or Seconds is out of range).
    std::int32_t ExtendFile(std::int32_t FileID, std::int32_t Seconds);
    HRESULT StopWithOutWait(std::int32_t* pRetVal);
    HRESULT BeginFileEx(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                        std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile, std::int32_t StreamType,
                        std::int32_t* pFileID);

    // Storage check: 0 usable with at least 200 MiB free; -1 null, -2 too short, -3 not queryable,
    // -4 too little space. The narrow form is also the record threads' (any thread, no lock).
    int CheckDiskFreeSpace(BSTR path);
    int CheckDiskFreeSpace(const char* path) override;

    // Host's thread: handles the notifications waiting now (waiting up to timeoutMs for the first), firing
    // ProcessBegin / ProcessEnd. A Windows host's own message loop does the same.
    int PumpMessages(std::uint32_t timeoutMs = 0);
    // Not an automation method (the library's only), set before FinalConstruct: runs on the thread that posts
    // a notification (a record thread), right after it is queued, so that a host waiting on more than this
    // control wakes its thread and pumps. It must return at once and must not call the control.
    void SetPostedWakeup(std::function<void()> wakeup) { m_posted_wakeup = std::move(wakeup); }

    int StopAll();

    // Record threads of the process that have not finished yet, of every control (any thread): a module
    // that holds the code they run must stay loaded while any does.
    static int LiveRecordThreads();

private:
    friend class CVexmoraCtrlTestAccess;  // tests look at the stream list

    // IRecordHost: any thread. Hands the record to the window, which frees it once handled.
    bool PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) override;

    // The window's handler (host's thread): fires ProcessBegin / ProcessEnd for one record and frees it.
    std::intptr_t OnRecordProcessMsg(std::uint32_t uMsg, std::uintptr_t wParam, std::intptr_t lParam, bool& bHandled);
    void OnWindowMessage(std::uint32_t uMsg, std::uintptr_t wParam, std::intptr_t lParam);

    // Under m_csCtrl. The entry with this id, or null.
    RECORD_STREAM_ENTRY* FindStream(std::int32_t StreamID) const;
    // Under m_csCtrl. Enters a new entry in m_streamIndex; false when there is no memory for it.
    bool IndexStream(std::int32_t StreamID, RECORD_STREAM_ENTRY* pEntry);
    // Under m_csCtrl, after the argument checks: the steps of SetVideoParam / SetAudioParam on one entry.
    std::int32_t StoreVideoParam(RECORD_STREAM_ENTRY* pItem, const BYTE* VideoParam);
    std::int32_t StoreAudioParam(RECORD_STREAM_ENTRY* pItem, const BYTE* AudioParam);
    // A frame above its kind's cap: counted on the stream and traced; the intake result -3.
    std::int32_t RefuseFrame(RECORD_STREAM_ENTRY* pEntry, const char* operation, std::uint32_t length,
                             std::uint32_t cap);
    // Under m_csCtrl. Unlinks the entry; ReleaseStream then frees it with its records and ring buffers.
    void UnlinkStream(RECORD_STREAM_ENTRY* pEntry);
    void ReleaseStream(RECORD_STREAM_ENTRY* pEntry);  // an unlinked entry whose slots are empty

    // Under m_csCtrl: the steps of BeginFileEx; the FileID or a negative code.
    std::int32_t StartRecording(std::int32_t StreamID, BSTR StoragePath, std::int32_t PreRecordSeconds,
                                std::int32_t DurationSeconds, std::int32_t MaxSecondsPerFile, std::int32_t StreamType);
    // Where a task sits: its stream and slot index; pEntry null when no task has the FileID.
    struct TaskPlace {
        RECORD_STREAM_ENTRY* pEntry = nullptr;
        int nSlot = -1;
    };
    // Under m_csCtrl. First task in list and slot order whose m_file_id is FileID.
    TaskPlace FindTask(std::int32_t FileID) const;
    // Under m_csCtrl: ProcessEnd of the task's recording with path, to every sink.
    void FireTaskEnd(CRecordTask& task, const std::string& path);

    vx::CCriticalSection m_csCtrl;                 // guards the stream list and every entry in it
    RECORD_STREAM_ENTRY* m_pStreamList = nullptr;  // first entry; the control owns every entry
    // Every linked entry by its id (ids are unique in the list), so that a frame push does not walk a
    // long list under the lock.
    std::unordered_map<std::int32_t, RECORD_STREAM_ENTRY*> m_streamIndex;
    vx::CMessageWindow m_window;                   // receives the record threads' notifications
    std::function<void()> m_posted_wakeup;         // fixed before any record thread runs
    std::shared_ptr<CRecordHostLink> m_pHostLink;  // the tasks' way back here; detached in FinalRelease
    bool m_bSocketLayerStarted = false;            // FinalConstruct's holds, released by FinalRelease
    bool m_bTraceHeld = false;
    bool m_bReleased = false;  // FinalRelease has run
};
