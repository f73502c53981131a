#include "tools/repair/OpenFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace vx::tool {

std::set<std::string> OpenFilesOfProcesses() {
    std::set<std::string> open;
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        // A process may end, or deny us its descriptors, while we look: skip what cannot be read.
        std::error_code fdError;
        for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            if (!linkError && target.is_absolute()) open.insert(target.lexically_normal().string());
        }
    }
    return open;
}

}  // namespace vx::tool
