// What a record task needs of the control that owns it, and nothing more: the free-space check and the
// posting of notifications to the control's window. The control implements IRecordHost.
#pragma once

#include <memory>

#include "platform/Lock.h"
#include "record/RecordProcessMsg.h"

class IRecordHost {
public:
    // Any thread, no lock of the control taken. 0 = usable with at least 200 MiB free; negative otherwise.
    virtual int CheckDiskFreeSpace(const char* path) = 0;

    // Any thread. true: the window took the record over and will free it. false: not posted, the caller
    // still owns it.
    virtual bool PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) = 0;

protected:
    ~IRecordHost() = default;
};

// The tasks' shared way to their control. A record thread that was abandoned may outlive its control:
// the control detaches the link when it goes, and later calls answer as if the storage could not be
// queried (-3) or the window were gone (false).
class CRecordHostLink {
public:
    explicit CRecordHostLink(IRecordHost* pHost) : m_pHost(pHost) {}

    int CheckDiskFreeSpace(const char* path) {
        vx::CAutoLock lock(m_cs);
        return m_pHost != nullptr ? m_pHost->CheckDiskFreeSpace(path) : -3;
    }
    bool PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) {
        vx::CAutoLock lock(m_cs);
        return m_pHost != nullptr && m_pHost->PostRecordProcess(entry);
    }
    // The control's thread, before the control goes. Waits for calls in progress.
    void Detach() {
        vx::CAutoLock lock(m_cs);
        m_pHost = nullptr;
    }

private:
    vx::CCriticalSection m_cs;
    IRecordHost* m_pHost;  // not owned; null once detached
};
