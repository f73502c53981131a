/*
 * Pushes written file data to the disk. DurableStepAllowed is asked first and can refuse a step,
 * which makes the call return false before anything is flushed. Folders get no flush here, only a
 * check that the path names an existing one.
 */
#include "platform/Durable.h"

#include <windows.h>
#include <io.h>

#include "platform/win32/Text.h"

namespace vx {

bool SyncFileData(std::FILE* stream) {
    if (stream == nullptr || !DurableStepAllowed(DurableStep::kSync, stream, std::string())) return false;
    // The C runtime's buffer has to reach the system first, as FlushFileBuffers covers only what
    // was already written to the handle.
    if (std::fflush(stream) != 0) return false;
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool SyncFileData(const CFileHandle& file) {
    if (!file.IsOpen() || !DurableStepAllowed(DurableStep::kSync, nullptr, std::string())) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file.Get())) != 0;
}

bool SyncFolder(const std::string& folder) {
    if (folder.empty() || !DurableStepAllowed(DurableStep::kFolderSync, nullptr, folder)) return false;
    std::wstring wide;
    if (!win32::WideFromAnsi(folder.c_str(), &wide)) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace vx
