// Files made safely in folders that other users may write: a creation that never opens an existing entry
// and never follows a link, a rename that never replaces anything, and the advisory lock a writer holds on
// its file for the file's whole life, so that a repair can tell a live file from a left-over one.
//
// Paths are narrow text as everywhere in the recorder (bytes as given on POSIX, the ANSI code page on
// Windows, where the calls below use the wide-character API). Any thread; no shared state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vx {

// Owner of one open OS file: a descriptor on POSIX, a HANDLE on Windows. Closed when the owner goes.
class CFileHandle {
public:
    using Native = std::intptr_t;
    static constexpr Native kInvalid = -1;  // also INVALID_HANDLE_VALUE

    CFileHandle() = default;
    explicit CFileHandle(Native native) : m_native(native) {}
    ~CFileHandle() { Reset(); }
    CFileHandle(CFileHandle&& other) noexcept : m_native(other.Release()) {}
    CFileHandle& operator=(CFileHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool IsOpen() const { return m_native != kInvalid; }
    Native Get() const { return m_native; }
    // Hands the file on; this owner is empty afterwards.
    [[nodiscard]] Native Release() {
        const Native native = m_native;
        m_native = kInvalid;
        return native;
    }
    // Closes the file held (if any) and holds native instead.
    void Reset(Native native = kInvalid);

private:
    Native m_native = kInvalid;
};

enum class FsCreateResult {
    kCreated,    // a new, empty regular file is open for reading and writing
    kNameTaken,  // something already has the name: a file, a folder, a FIFO, a link (even a dangling one)
    kFailed,     // anything else: missing folder, no right, no space, a name the platform cannot hold
};

// Creates path as a new, empty regular file and opens it for reading and writing: O_CREAT | O_EXCL |
// O_NOFOLLOW on POSIX, CREATE_NEW without following reparse points on Windows. What exists at path is never
// opened, truncated or followed. ownerOnly: POSIX mode 0600 (else 0666 less the umask); on Windows the
// folder's inherited security either way. *pFile holds the file only for kCreated.
FsCreateResult FsCreateNewFile(const std::string& path, bool ownerOnly, CFileHandle* pFile);

// Opens an existing regular file for reading, and for writing too when forWrite. A link at the name is
// followed only when followLink says so, and a FIFO or device at the name is never waited on: anything but
// a regular file is refused. false when nothing was opened.
bool FsOpenExistingFile(const std::string& path, bool forWrite, CFileHandle* pFile, bool followLink = false);

// A second handle of the same open file (dup / DuplicateHandle): it shares the file's position and its
// writer lock, which then holds until both are closed. false when none could be made.
bool FsDuplicateFile(const CFileHandle& file, CFileHandle* pCopy);

// Makes file a stdio stream with the fopen-style mode ("wb+", "rb+" ...), which then owns it: fclose
// closes the file, and the lock taken on it below goes with it. Nothing is truncated. nullptr when no
// stream could be made (the file is closed then).
std::FILE* FsStreamFromFile(CFileHandle file, const char* mode);

enum class FsLockResult {
    kLocked,  // this open file now holds the writer lock
    kBusy,    // another open of the same file holds it: a writer is at work, in any process or namespace
    kFailed,  // the lock cannot be asked for here (closed file, a file system without locks)
};

// Takes the writer lock of an open file without waiting (flock LOCK_EX | LOCK_NB; on Windows LockFileEx on
// one byte far beyond any data, so that reading the file stays possible). The lock is advisory: it keeps
// nothing from reading or writing; it tells repairs that the file is live. It holds until the last handle
// of this open file (its stream included) is closed, and is never inherited by another open of the file.
FsLockResult FsTryLockFile(const CFileHandle& file);

enum class FsRenameResult {
    kRenamed,       // from now has the name to
    kTargetExists,  // something has the name to (file, folder, link): nothing was changed
    kFailed,        // anything else: from missing, other folder or volume, no right
};

// Renames a file without ever replacing what has the new name and without following a link at either name
// (renameat2 RENAME_NOREPLACE, else link + unlink; MoveFileExW without MOVEFILE_REPLACE_EXISTING). A file
// still open through FsCreateNewFile can be renamed on both platforms.
FsRenameResult FsRenameNoReplace(const std::string& from, const std::string& to);

}  // namespace vx
