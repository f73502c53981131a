/*
 * Forces file contents and folder entries out to storage. Each public function first asks
 * DurableStepAllowed and returns false without syncing if the step is refused.
 */
#include "platform/Durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vx {

namespace {

bool SyncDescriptor(int fd) {
    while (fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool SyncFileData(std::FILE* stream) {
    if (stream == nullptr || !DurableStepAllowed(DurableStep::kSync, stream, std::string())) return false;
    // The stdio buffer must be emptied first: fdatasync covers only what the kernel already holds.
    if (std::fflush(stream) != 0) return false;
    return SyncDescriptor(fileno(stream));
}

bool SyncFileData(const CFileHandle& file) {
    if (!file.IsOpen() || !DurableStepAllowed(DurableStep::kSync, nullptr, std::string())) return false;
    return SyncDescriptor(static_cast<int>(file.Get()));
}

bool SyncFolder(const std::string& folder) {
    if (folder.empty() || !DurableStepAllowed(DurableStep::kFolderSync, nullptr, folder)) return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result = 0;
    while ((result = fsync(fd)) != 0 && errno == EINTR) {}
    // Some file systems cannot sync a folder at all (EINVAL): their entries are as durable as they get.
    const bool ok = result == 0 || errno == EINVAL;
    // ok is worked out before this call, because close may overwrite errno.
    close(fd);
    return ok;
}

}  // namespace vx
