#include "platform/Storage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace vx {

std::string StorageQueryRoot(const std::string& path) { return path; }

bool StorageFreeBytes(const std::string& location, std::uint64_t* pFreeBytes) {
    if (location.empty() || pFreeBytes == nullptr) return false;
    struct statvfs info {};
    if (statvfs(location.c_str(), &info) != 0) return false;
    // All free blocks, the root reserve included, like the total free bytes Windows reports.
    *pFreeBytes = static_cast<std::uint64_t>(info.f_bfree) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}

bool FsCreateDirectory(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0777) == 0; }

bool FsIsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FsRemoveFile(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

bool FsRenameFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    // Like Windows, never replace an existing target: a finished recording must not be overwritten.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: check, then rename.
    if (FsExists(to)) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

bool FsExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

}  // namespace vx
