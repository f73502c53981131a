#include "platform/File.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <utility>

#include "platform/win32/Text.h"

namespace vx {

namespace {

HANDLE AsHandle(CFileHandle::Native native) { return reinterpret_cast<HANDLE>(native); }

// The writer lock's byte: far beyond any data, so that the lock (mandatory for the range it covers on
// Windows) never keeps anyone from reading or writing the file itself. Locking beyond the end is allowed.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;

}  // namespace

void CFileHandle::Reset(Native native) {
    if (m_native != kInvalid) CloseHandle(AsHandle(m_native));
    m_native = native;
}

FsCreateResult FsCreateNewFile(const std::string& path, bool ownerOnly, CFileHandle* pFile) {
    (void)ownerOnly;  // the folder's inherited security applies
    std::wstring wide;
    if (path.empty() || pFile == nullptr || !win32::WideFromAnsi(path.c_str(), &wide)) {
        return FsCreateResult::kFailed;
    }
    // CREATE_NEW opens nothing that exists; FILE_FLAG_OPEN_REPARSE_POINT keeps a link from being followed.
    // FILE_SHARE_DELETE lets the file be renamed while its writer still holds it open (and locked).
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return FsCreateResult::kNameTaken;
        // A folder at the name answers "access denied": the name is taken all the same.
        if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return FsCreateResult::kNameTaken;
        return FsCreateResult::kFailed;
    }
    pFile->Reset(reinterpret_cast<CFileHandle::Native>(file));
    return FsCreateResult::kCreated;
}

bool FsOpenExistingFile(const std::string& path, bool forWrite, CFileHandle* pFile, bool followLink) {
    std::wstring wide;
    if (path.empty() || pFile == nullptr || !win32::WideFromAnsi(path.c_str(), &wide)) return false;
    const DWORD access = GENERIC_READ | (forWrite ? GENERIC_WRITE : 0);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a link not to be followed opens as itself
    // and is refused below.
    CFileHandle file(reinterpret_cast<CFileHandle::Native>(
        CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, flags, nullptr)));
    if (!file.IsOpen()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(AsHandle(file.Get())) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(AsHandle(file.Get()), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    *pFile = std::move(file);
    return true;
}

bool FsDuplicateFile(const CFileHandle& file, CFileHandle* pCopy) {
    if (!file.IsOpen() || pCopy == nullptr) return false;
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, AsHandle(file.Get()), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return false;
    pCopy->Reset(reinterpret_cast<CFileHandle::Native>(copy));
    return true;
}

std::FILE* FsStreamFromFile(CFileHandle file, const char* mode) {
    if (!file.IsOpen() || mode == nullptr) return nullptr;
    const int fd = _open_osfhandle(file.Get(), _O_BINARY);
    if (fd < 0) return nullptr;
    (void)file.Release();  // the C runtime's descriptor owns the handle now
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) _close(fd);
    return stream;
}

FsLockResult FsTryLockFile(const CFileHandle& file) {
    if (!file.IsOpen()) return FsLockResult::kFailed;
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(AsHandle(file.Get()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return FsLockResult::kLocked;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? FsLockResult::kBusy : FsLockResult::kFailed;
}

FsRenameResult FsRenameNoReplace(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (from.empty() || to.empty() || !win32::WideFromAnsi(from.c_str(), &wideFrom) ||
        !win32::WideFromAnsi(to.c_str(), &wideTo)) {
        return FsRenameResult::kFailed;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing name (a link included) makes it fail; a link at from is
    // renamed itself, never followed; without MOVEFILE_COPY_ALLOWED it stays on its volume.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) return FsRenameResult::kRenamed;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return FsRenameResult::kTargetExists;
    return FsRenameResult::kFailed;
}

}  // namespace vx
