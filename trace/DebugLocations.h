// Where the trace facility looks for its configuration, the log folder it falls back to, its clock and
// its allocations: the platform's choices, each with a seam for tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Time.h"

namespace vx {

// The configuration files to try, in order; the first that opens is used.
// Windows: c:\player_dbg.cfg, d:\player_dbg.cfg, e:\player_dbg.cfg.
// POSIX: /etc/vexmora/player_dbg.cfg, then $VEXMORA_TRACE_DIR/player_dbg.cfg when that variable is set.
std::vector<std::string> DebugConfigPaths();

// The log folder when the configuration names none or names an unusable one: one that others cannot
// write. Windows "c:"; POSIX /var/log/vexmora for the super-user, else <the user's state folder>/vexmora.
std::string DebugDefaultFolder();

// Creates the missing levels of the default folder, each for its owner only (POSIX); nothing on Windows,
// whose default is a drive, nor for the tests' folder.
void DebugPrepareDefaultFolder(const std::string& folder);

// Whether a configuration file or a log folder may be used. Always, unless the process runs as the
// super-user: then not when another user could have made or changed it (not owned by root, or writable by
// its group or others; the default folder also not when it is a link), said in one line on stderr.
bool DebugMayUseFile(const CFileHandle& file, const std::string& path);
bool DebugMayUseFolder(const std::string& path, bool followLink);

// The random part of the log file names of a start (16 hexadecimal digits), or the tests' fixed one;
// "" when the system gave no random bytes.
std::string DebugLogNamePart();

// true when path names a bare drive root that is accepted on free space alone ("d:", "d:\"). Windows
// only: on POSIX every folder must exist as a directory.
bool DebugIsBareDriveRoot(const char* path);

// The facility's local time: the system's, or the test clock.
LocalTime DebugLocalTime();

// The log file's stream buffer (kDebugStreamBufferSize bytes), or none when the allocation fails.
std::unique_ptr<char[]> DebugAllocStreamBuffer();

}  // namespace vx
