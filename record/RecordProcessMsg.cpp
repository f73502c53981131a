/*
 * Frees a notification's path string, then the record that points to it.
 */
#include "record/RecordProcessMsg.h"

#include "platform/Bstr.h"

void FreeRecordProcessMsg(RECORD_PROCESS_MSG_ENTRY* entry) {
    if (entry == nullptr) return;
    vx::BstrFree(entry->bstrStoragePath);
    delete entry;
}
