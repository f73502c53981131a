// The file-begun / file-ended notification a record thread posts to its control's window.
#pragma once

#include <cstdint>

#include "platform/Types.h"

// Private window message that carries a RECORD_PROCESS_MSG_ENTRY* in its first parameter.
constexpr std::uint32_t WM_RECORD_PROCESS = 0x0400 + 1000;  // WM_USER + 1000 = 2024

struct RECORD_PROCESS_MSG_ENTRY {
    std::int32_t nType = 0;          // 1 = file begun (ProcessBegin); anything else = file ended (ProcessEnd)
    std::int32_t nFileID = 0;        // the recording's FileID
    BSTR bstrStoragePath = nullptr;  // final path of the file; owned by the record
};

// A new record of a notice, with its own copy of the path; null when its memory is not there.
RECORD_PROCESS_MSG_ENTRY* NewRecordProcessMsg(std::int32_t type, std::int32_t fileId, const char* path);

// Frees the record and its string (the receiver does this, or the poster when the post failed).
void FreeRecordProcessMsg(RECORD_PROCESS_MSG_ENTRY* entry);
