// What a record task needs of the control that owns it, and nothing more: the free-space check and the
// posting of notifications to the control's window. The control implements it.
#pragma once

#include "record/RecordProcessMsg.h"

class IRecordHost {
public:
    // Any thread, no lock taken. 0 = usable with at least 200 MiB free; negative otherwise.
    virtual int CheckDiskFreeSpace(const char* path) = 0;

    // Any thread. true: the window took the record over and will free it. false: not posted, the caller
    // still owns it.
    virtual bool PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) = 0;

protected:
    ~IRecordHost() = default;
};
