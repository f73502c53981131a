// Where the trace facility looks for its configuration, the log folder it falls back to, its clock and
// its allocations: the platform's choices, each with a seam for tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/Time.h"

namespace vx {

// The configuration files to try, in order; the first that opens is used.
// Windows: c:\player_dbg.cfg, d:\player_dbg.cfg, e:\player_dbg.cfg.
// POSIX: /etc/vexmora/player_dbg.cfg, then $VEXMORA_TRACE_DIR/player_dbg.cfg when that variable is set.
std::vector<std::string> DebugConfigPaths();

// The log folder when the configuration names none or names an unusable one. Windows "c:", POSIX "/tmp".
std::string DebugDefaultFolder();

// true when path names a bare drive root that is accepted on free space alone ("d:", "d:\"). Windows
// only: on POSIX every folder must exist as a directory.
bool DebugIsBareDriveRoot(const char* path);

// The facility's local time: the system's, or the test clock.
LocalTime DebugLocalTime();

// The log file's stream buffer (kDebugStreamBufferSize bytes), or none when the allocation fails.
std::unique_ptr<char[]> DebugAllocStreamBuffer();

}  // namespace vx
