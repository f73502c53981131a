// Which files running processes hold open, as far as this user may see (Linux /proc).
#pragma once

#include <set>
#include <string>

namespace vx::tool {

// The canonical paths of the regular files open in any process whose descriptors can be read. Processes of
// other users are not seen: an empty answer does not prove a file is free.
std::set<std::string> OpenFilesOfProcesses();

}  // namespace vx::tool
