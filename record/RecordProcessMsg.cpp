/*
 * Pairs the allocation of a notification record and its path string with the routine that releases
 * both.
 */
#include "record/RecordProcessMsg.h"

#include <new>

#include "platform/Bstr.h"

RECORD_PROCESS_MSG_ENTRY* NewRecordProcessMsg(std::int32_t type, std::int32_t fileId, const char* path) {
    auto* entry = new (std::nothrow) RECORD_PROCESS_MSG_ENTRY;
    if (entry == nullptr) return nullptr;
    entry->nType = type;
    entry->nFileID = fileId;
    entry->bstrStoragePath = vx::BstrFromMultiByte(path);
    return entry;
}

void FreeRecordProcessMsg(RECORD_PROCESS_MSG_ENTRY* entry) {
    if (entry == nullptr) return;
    // The string goes first, since its only pointer lives in the record.
    vx::BstrFree(entry->bstrStoragePath);
    delete entry;
}
