#include "platform/Folder.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/Durable.h"
#include "platform/win32/Text.h"

namespace vx {

namespace {

HANDLE AsHandle(const CFileHandle& h) { return reinterpret_cast<HANDLE>(h.Get()); }

// Adds a separator only where none is there: "C:\" and "a" give "C:\a", "C:\x" and "a" give
// "C:\x\a".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
    return folder + "\\" + name;
}

// Keeps a name to one direct entry of the folder: a separator or ".." would lead elsewhere, ':'
// could pick a drive or an alternate stream, and the wildcards are meant for List's own pattern
// only.
bool ValidName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:*?\"<>|") == std::string::npos && name != "." && name != "..";
}

// The folder is held without FILE_SHARE_DELETE: while it is open nobody can rename, remove or replace it, so
// that the paths built from it keep naming this very folder.
CFileHandle OpenFolderHandle(const std::wstring& path, bool followReparse) {
    return CFileHandle(reinterpret_cast<CFileHandle::Native>(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (followReparse ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr)));
}

// The position of a read or write at offset, and the most one call moves.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    // The 64-bit offset is split in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}
// A bare cast would turn 0x100000000 bytes into 0, which FileReadAt would take for the end of the
// file. With the cap the callers loop over several pieces instead.
DWORD Piece(std::size_t left) { return static_cast<DWORD>(left > 0x40000000u ? 0x40000000u : left); }

bool AnsiFromWide(const wchar_t* text, std::string* out) {
    BOOL lossy = FALSE;
    // The first call only measures. The count includes the terminating 0, so "abc" gives 4 and the
    // final resize cuts the text back to 3.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out->assign(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, &(*out)[0], n, nullptr, &lossy) != n || lossy) return false;
    out->resize(static_cast<std::size_t>(n - 1));
    return true;
}

}  // namespace

bool CFolder::Open(const std::string& path) {
    // The old folder is let go before the new path is even looked at, so a failed Open leaves the
    // object closed rather than still on the previous folder.
    m_handle.Reset();
    m_path.clear();
    std::wstring wide;
    if (path.empty() || !win32::WideFromAnsi(path.c_str(), &wide)) return false;
    // Links are followed here, unlike in OpenFolder: the caller's starting path may itself be a
    // link to a folder.
    CFileHandle folder = OpenFolderHandle(wide, true);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.IsOpen() || !GetFileInformationByHandle(AsHandle(folder), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    m_handle = std::move(folder);
    m_path = path;
    return true;
}

// Held without FILE_SHARE_DELETE: nobody can remove it meanwhile.
bool CFolder::Removed() const { return false; }

std::string CFolder::PathOf(const std::string& name) const { return Join(m_path, name); }

FsOpenResult CFolder::OpenFolder(const std::string& name, CFolder* pFolder) const {
    std::wstring wide;
    if (!IsOpen() || pFolder == nullptr || !ValidName(name) ||
        !win32::WideFromAnsi(Join(m_path, name).c_str(), &wide)) {
        return FsOpenResult::kFailed;
    }
    CFileHandle folder = OpenFolderHandle(wide, false);
    BY_HANDLE_FILE_INFORMATION info{};
    // The attributes are read from the open handle, not by path, so they belong to the very object
    // that is kept afterwards.
    if (!folder.IsOpen() || !GetFileInformationByHandle(AsHandle(folder), &info)) return FsOpenResult::kFailed;
    // Tested before the directory bit, because a junction or folder link carries both and would
    // otherwise pass as a plain folder.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FsOpenResult::kLink;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FsOpenResult::kFailed;
    pFolder->m_handle = std::move(folder);
    pFolder->m_path = Join(m_path, name);
    return FsOpenResult::kOpened;
}

FsOpenResult CFolder::OpenOrCreateFolder(const std::string& name, bool ownerOnly, CFolder* pFolder) const {
    (void)ownerOnly;  // the inherited security applies
    std::wstring wide;
    if (!IsOpen() || pFolder == nullptr || !ValidName(name) ||
        !win32::WideFromAnsi(Join(m_path, name).c_str(), &wide)) {
        return FsOpenResult::kFailed;
    }
    // ERROR_ALREADY_EXISTS: it was there, or someone was just quicker; what has the name is judged below.
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return FsOpenResult::kFailed;
    }
    const FsOpenResult opened = OpenFolder(name, pFolder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (opened == FsOpenResult::kFailed && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return FsOpenResult::kNotPlainFile;
    }
    // Who owns a folder is a matter of its access list on Windows, inherited from this one: not judged here.
    return opened;
}

// Entries are appended to what *pEntries already holds. When the listing breaks off midway the
// result is false, but the entries found so far stay in it.
bool CFolder::List(std::vector<FsEntry>* pEntries, std::string* error) const {
    if (error != nullptr) error->clear();
    std::wstring pattern;
    if (!IsOpen() || pEntries == nullptr || !win32::WideFromAnsi(Join(m_path, "*").c_str(), &pattern)) return false;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = "cannot list the folder (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    bool ok = true;
    do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        FsEntry e{std::string(), FsEntryKind::kOther};
        // A name the ANSI code page cannot hold is listed as "other": it is never opened by a lossy name.
        if (AnsiFromWide(data.cFileName, &e.name)) {
            // As in OpenFolder, the link test comes first, since a link to a folder has the
            // directory bit too.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                e.kind = FsEntryKind::kLink;
            } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                e.kind = FsEntryKind::kFolder;
            } else {
                e.kind = FsEntryKind::kFile;
            }
        } else {
            e.name = "?";
        }
        pEntries->push_back(e);
    } while (FindNextFileW(find, &data));
    // FindNextFileW returns FALSE at the normal end as well as on an error, and only the last
    // error tells them apart. It is read before FindClose, which could change it.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        ok = false;
        if (error != nullptr) *error = "the listing stopped (error " + std::to_string(GetLastError()) + ")";
    }
    FindClose(find);
    return ok;
}

// The handle asks for DELETE access besides reading and writing, because RenameFile and RemoveFile
// work through it. It does not share deletion, so while it is open others cannot open the file for
// renaming or removing. *pFile is set only when kOpened is returned.
FsOpenResult CFolder::OpenFile(const std::string& name, CFileHandle* pFile) const {
    std::wstring wide;
    if (!IsOpen() || pFile == nullptr || !ValidName(name) || !win32::WideFromAnsi(Join(m_path, name).c_str(), &wide)) {
        return FsOpenResult::kFailed;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself, which is then refused.
    CFileHandle file(reinterpret_cast<CFileHandle::Native>(
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    // A writer's handle that does not share deletion (the recorder's) keeps this open from being made.
    if (!file.IsOpen()) return GetLastError() == ERROR_SHARING_VIOLATION ? FsOpenResult::kInUse : FsOpenResult::kFailed;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(AsHandle(file), &info)) return FsOpenResult::kFailed;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FsOpenResult::kLink;
    // A link count above 1 means that the same data has another name, perhaps outside this folder,
    // and a write through this handle would change it there too.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(AsHandle(file)) != FILE_TYPE_DISK ||
        info.nNumberOfLinks != 1) {
        return FsOpenResult::kNotPlainFile;
    }
    *pFile = std::move(file);
    return FsOpenResult::kOpened;
}

FsCreateResult CFolder::CreateNewFile(const std::string& name, bool ownerOnly, CFileHandle* pFile) const {
    // This folder cannot be renamed or replaced while it is held: the path names it.
    if (!IsOpen() || !ValidName(name)) return FsCreateResult::kFailed;
    return FsCreateNewFile(Join(m_path, name), ownerOnly, pFile);
}

bool CFolder::Exists(const std::string& name) const {
    std::wstring wide;
    return IsOpen() && ValidName(name) && win32::WideFromAnsi(Join(m_path, name).c_str(), &wide) &&
           GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FsRenameResult CFolder::Rename(const std::string& from, const std::string& to) const {
    if (!IsOpen() || !ValidName(from) || !ValidName(to)) return FsRenameResult::kFailed;
    return FsRenameNoReplace(Join(m_path, from), Join(m_path, to));
}

FsRenameResult CFolder::RenameFile(const CFileHandle& file, const std::string& from, const std::string& to) const {
    (void)from;  // the handle names the file: it is renamed whatever its name is now
    std::wstring wide;
    if (!IsOpen() || !file.IsOpen() || !ValidName(to) || !win32::WideFromAnsi(Join(m_path, to).c_str(), &wide)) {
        return FsRenameResult::kFailed;
    }
    // FILE_RENAME_INFO already has room for one character of the name, so the zero-filled buffer
    // keeps a terminating 0 after the copied text.
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bytes]());
    if (!buffer) return FsRenameResult::kFailed;
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    info->ReplaceIfExists = FALSE;
    // No root handle is needed, since the new name is given as the joined path.
    info->RootDirectory = nullptr;
    // Counted in bytes and without the terminating 0: a name of 10 characters gives 20.
    info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide.c_str(), wide.size() * sizeof(wchar_t));
    if (SetFileInformationByHandle(AsHandle(file), FileRenameInfo, info, static_cast<DWORD>(bytes))) {
        return FsRenameResult::kRenamed;
    }
    // With ReplaceIfExists off, a taken name makes the call fail, and these two codes tell that
    // case from other failures.
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? FsRenameResult::kTargetExists
                                                                       : FsRenameResult::kFailed;
}

bool CFolder::RemoveFile(const CFileHandle& file, const std::string& name) const {
    (void)name;
    // The file goes when its last handle closes.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    return IsOpen() && file.IsOpen() &&
           SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &info, sizeof info) != 0;
}

// Nothing is written out: the result says only that the folder is open and the step is allowed.
bool CFolder::Sync() const { return IsOpen() && DurableStepAllowed(DurableStep::kFolderSync, nullptr, m_path); }

// Reaching the end of the file is a success with a smaller *pGot, so callers must compare it with
// size. For a 10-byte file, offset 4 and size 16, the first pass gets 6 bytes, the second meets
// the end at offset 10, and *pGot is 6. On a read error *pGot is left untouched.
bool FileReadAt(const CFileHandle& file, std::uint64_t offset, void* data, std::size_t size, std::size_t* pGot) {
    std::size_t got = 0;
    while (got < size) {
        // Each call carries its own position, so the result does not depend on where the handle's
        // file pointer stands.
        OVERLAPPED at = At(offset + got);
        DWORD n = 0;
        if (!ReadFile(AsHandle(file), static_cast<char*>(data) + got, Piece(size - got), &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    if (pGot != nullptr) *pGot = got;
    return true;
}

bool FileWriteAt(const CFileHandle& file, std::uint64_t offset, const void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at = At(offset + done);
        DWORD n = 0;
        // A write that moves 0 bytes counts as a failure, or the loop would never end. Pieces
        // written before a failure stay in the file.
        if (!WriteFile(AsHandle(file), static_cast<const char*>(data) + done, Piece(size - done), &n, &at) || n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool FileSetLength(const CFileHandle& file, std::uint64_t length) {
    LARGE_INTEGER at{};
    // SetEndOfFile cuts or extends the file at the current file pointer, so the pointer is moved
    // there first and stays there afterwards.
    at.QuadPart = static_cast<LONGLONG>(length);
    return file.IsOpen() && SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(file));
}

bool FileGetLength(const CFileHandle& file, std::uint64_t* pLength) {
    LARGE_INTEGER size{};
    if (!file.IsOpen() || pLength == nullptr || !GetFileSizeEx(AsHandle(file), &size)) return false;
    *pLength = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

}  // namespace vx
