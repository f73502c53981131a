#include "platform/User.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vx {

bool RunsAsSuperUser() { return geteuid() == 0; }

int SetCreationMask(int mask) { return static_cast<int>(umask(static_cast<mode_t>(mask & 0777))); }

std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return state;
    std::string home;
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] == '/') {
        home = env;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    return home.empty() ? std::string() : home + "/.local/state";
}

namespace {

FsTrust TrustOf(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return FsTrust::kLink;
    if (info.st_uid != geteuid()) return FsTrust::kForeignOwner;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FsTrust::kOthersMayWrite;
    return FsTrust::kTrusted;
}

}  // namespace

FsTrust FsTrustOf(const std::string& path, bool followLink) {
    struct stat info {};
    if (path.empty() || (followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        return FsTrust::kMissing;
    }
    return TrustOf(info);
}

FsTrust FsTrustOf(const CFileHandle& file) {
    struct stat info {};
    if (!file.IsOpen() || fstat(static_cast<int>(file.Get()), &info) != 0) return FsTrust::kMissing;
    return TrustOf(info);
}

}  // namespace vx
