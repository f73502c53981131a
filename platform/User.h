// Who the process runs as, and where such a user keeps state of its own.
#pragma once

#include <string>

#include "platform/File.h"

namespace vx {

// true when the process runs with the super-user's rights (effective user id 0). false on Windows.
bool RunsAsSuperUser();

// The folder in which the user keeps state that others must not write: $XDG_STATE_HOME when it is an
// absolute path, else <home>/.local/state (home from $HOME, else the user database). "" when there is
// none, and on Windows. The folder may not exist yet.
std::string UserStateFolder();

// Sets the process's file mode creation mask (umask: the permission bits new files and folders do not get)
// and returns the one before. Windows has none: nothing is done there, and -1 returned.
int SetCreationMask(int mask);

// Whether an entry is kept by the process's own user alone, as a privileged program asks of the files it takes
// settings from and the folders it writes into.
enum class FsTrust {
    kTrusted,         // owned by the effective user; neither its group nor others may write it
    kLink,            // a symbolic link is at the path (asked without following links)
    kForeignOwner,    // another user owns it
    kOthersMayWrite,  // its group or others may write it
    kMissing,         // nothing at the path, or nothing that can be asked about
};

// The trust of what is at path (a link at the path followed only when followLink), or of an open file.
// Windows judges files by their access lists, not owners and modes: kTrusted there, or kMissing.
FsTrust FsTrustOf(const std::string& path, bool followLink);
FsTrust FsTrustOf(const CFileHandle& file);

}  // namespace vx
