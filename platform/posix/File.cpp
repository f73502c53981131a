#include "platform/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/FileAt.h"

namespace vx {

void CFileHandle::Reset(Native native) {
    if (m_native != kInvalid) close(static_cast<int>(m_native));
    m_native = native;
}

FsCreateResult FsCreateNewFile(const std::string& path, bool ownerOnly, CFileHandle* pFile) {
    if (path.empty() || pFile == nullptr) return FsCreateResult::kFailed;
    // With O_EXCL nothing that exists is opened (a FIFO or a dangling link included); O_NOFOLLOW says the
    // same for a link once more, for file systems that would treat it otherwise.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return errno == EEXIST ? FsCreateResult::kNameTaken : FsCreateResult::kFailed;
    pFile->Reset(fd);
    return FsCreateResult::kCreated;
}

bool FsOpenExistingFile(const std::string& path, bool forWrite, CFileHandle* pFile, bool followLink) {
    if (path.empty() || pFile == nullptr) return false;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, possibly for ever.
    const int fd =
        open(path.c_str(), (forWrite ? O_RDWR : O_RDONLY) | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    CFileHandle file(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    *pFile = std::move(file);
    return true;
}

bool FsDuplicateFile(const CFileHandle& file, CFileHandle* pCopy) {
    if (!file.IsOpen() || pCopy == nullptr) return false;
    const int fd = fcntl(static_cast<int>(file.Get()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    pCopy->Reset(fd);
    return true;
}

std::FILE* FsStreamFromFile(CFileHandle file, const char* mode) {
    if (!file.IsOpen() || mode == nullptr) return nullptr;
    std::FILE* stream = fdopen(static_cast<int>(file.Get()), mode);
    if (stream != nullptr) (void)file.Release();
    return stream;
}

FsLockResult FsTryLockFile(const CFileHandle& file) {
    if (!file.IsOpen()) return FsLockResult::kFailed;
    // flock, not fcntl locks: those belong to the process, vanish when any of its descriptors of the file is
    // closed, and are not seen by another open in the same process.
    while (flock(static_cast<int>(file.Get()), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? FsLockResult::kBusy : FsLockResult::kFailed;
    }
    return FsLockResult::kLocked;
}

FsRenameResult FsRenameNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return FsRenameResult::kFailed;
    return posix::RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

namespace posix {

FsRenameResult RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // rename never follows a link at either name; RENAME_NOREPLACE keeps it from replacing one.
    if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return FsRenameResult::kRenamed;
    if (errno == EEXIST) return FsRenameResult::kTargetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return FsRenameResult::kFailed;
    // A file system without RENAME_NOREPLACE: a hard link is made only where no name exists, and linkat
    // does not follow a link at from.
    if (linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
        if (unlinkat(fromDir, from.c_str(), 0) == 0) return FsRenameResult::kRenamed;
        (void)unlinkat(toDir, to.c_str(), 0);  // both names are ours: take back the new one, from stays as it was
        return FsRenameResult::kFailed;
    }
    if (errno == EEXIST) return FsRenameResult::kTargetExists;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return FsRenameResult::kFailed;
    // Neither (FAT and the like, which have no links at all either): look, then rename.
    struct stat info {};
    if (fstatat(toDir, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return FsRenameResult::kTargetExists;
    if (errno != ENOENT) return FsRenameResult::kFailed;
    return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? FsRenameResult::kRenamed : FsRenameResult::kFailed;
}

}  // namespace posix

}  // namespace vx
