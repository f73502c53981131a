// Who the process runs as, and where such a user keeps state of its own.
#pragma once

#include <string>

namespace vx {

// true when the process runs with the super-user's rights (effective user id 0). false on Windows.
bool RunsAsSuperUser();

// The folder in which the user keeps state that others must not write: $XDG_STATE_HOME when it is an
// absolute path, else <home>/.local/state (home from $HOME, else the user database). "" when there is
// none, and on Windows. The folder may not exist yet.
std::string UserStateFolder();

}  // namespace vx
