#include "platform/Storage.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/File.h"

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

bool FsCreateDirectory(const std::string& path, bool ownerOnly) {
    return !path.empty() && mkdir(path.c_str(), ownerOnly ? 0700 : 0777) == 0;
}

bool FsIsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FsRemoveFile(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

bool FsRenameFile(const std::string& from, const std::string& to) {
    return FsRenameNoReplace(from, to) == FsRenameResult::kRenamed;
}

bool FsExists(const std::string& path) {
    // lstat: a dangling link is an entry all the same, and its name is not free.
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

}  // namespace vx
