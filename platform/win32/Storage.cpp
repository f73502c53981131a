#include "platform/Storage.h"

#include <windows.h>

#include <cwchar>

#include "platform/File.h"
#include "platform/win32/Text.h"

namespace vx {

namespace {

// The root a volume query falls back to when the system cannot say (a drive or share that is not there):
// "X:\\" of a drive path, "\\\\server\\share\\" of a UNC path, else "".
std::wstring RootByForm(const std::wstring& full) {
    if (full.size() >= 2 && full[1] == L':') return full.substr(0, 2) + L"\\";
    if (full.rfind(L"\\\\", 0) != 0) return std::wstring();
    const std::size_t server = full.find(L'\\', 2);
    if (server == std::wstring::npos) return std::wstring();
    const std::size_t share = full.find(L'\\', server + 1);
    return share == std::wstring::npos ? full + L"\\" : full.substr(0, share + 1);
}

bool AnsiFromWide(const std::wstring& wide, std::string* pText) {
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    pText->assign(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, pText->data(), n, nullptr, nullptr) != n) return false;
    pText->resize(static_cast<std::size_t>(n - 1));
    return true;
}

}  // namespace

std::string StorageQueryRoot(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !win32::WideFromAnsi(path.c_str(), &wide)) return std::string();
    // The whole path decides, made absolute the way the file operations will see it: a relative path lies
    // on the current folder's volume, a UNC path on its share, a mounted folder is a volume of its own.
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) return std::string();
    std::wstring full(fullLength, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), fullLength, full.data(), nullptr);
    if (got == 0 || got >= fullLength) return std::string();
    full.resize(got);
    std::wstring volume(full.size() + 2, L'\0');
    if (GetVolumePathNameW(full.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
        volume.resize(wcslen(volume.c_str()));
    } else {
        volume = RootByForm(full);
    }
    std::string root;
    if (volume.empty() || !AnsiFromWide(volume, &root)) return std::string();
    return root;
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
