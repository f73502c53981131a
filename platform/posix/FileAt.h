// Renames relative to folder descriptors, shared by the path calls (AT_FDCWD) and the held folder's.
#pragma once

#include <string>

#include "platform/File.h"

namespace vx::posix {

// Renames from (in folder fromDir) to to (in toDir) without replacing what has the name to and without
// following a link at either name: renameat2 RENAME_NOREPLACE, else a hard link made only where no name
// exists, else (file systems without links) a look and a plain rename.
FsRenameResult RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);

}  // namespace vx::posix
