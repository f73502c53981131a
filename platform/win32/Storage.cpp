#include "platform/Storage.h"

#include <windows.h>

#include "platform/File.h"
#include "platform/win32/Text.h"

namespace vx {

std::string StorageQueryRoot(const std::string& path) {
    if (path.empty()) return std::string();
    // Only the first character names the drive, whatever follows it.
    return std::string(1, path[0]) + ":\\";
}

bool StorageFreeBytes(const std::string& location, std::uint64_t* pFreeBytes) {
    if (location.empty() || pFreeBytes == nullptr) return false;
    std::wstring wide;
    if (!win32::WideFromAnsi(location.c_str(), &wide)) return false;
    ULARGE_INTEGER totalFree{};
    if (!GetDiskFreeSpaceExW(wide.c_str(), nullptr, nullptr, &totalFree)) return false;
    *pFreeBytes = totalFree.QuadPart;
    return true;
}

bool FsCreateDirectory(const std::string& path, bool /*ownerOnly: the inherited security applies*/) {
    return !path.empty() && CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool FsIsDirectory(const std::string& path) {
    // Wildcards would make the search below find some other entry.
    if (path.empty() || path.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAA data{};
    const HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FsRemoveFile(const std::string& path) { return !path.empty() && DeleteFileA(path.c_str()) != 0; }

bool FsRenameFile(const std::string& from, const std::string& to) {
    return FsRenameNoReplace(from, to) == FsRenameResult::kRenamed;
}

bool FsExists(const std::string& path) {
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace vx
