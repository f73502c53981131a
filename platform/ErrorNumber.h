// The C runtime's error number (errno) of the calling thread, as the system's calls and the runtime's
// stdio and allocation left it: the one way the layers above the platform read it, for their traces.
// Read it right after the failed call, before anything else can change it.
#pragma once

#include <cerrno>

namespace vx {

inline int LastErrorNumber() { return errno; }

// Whether an error number says the volume is full (ENOSPC, which the Windows C runtime also sets for a full
// disk), for the traces that must say so in words.
inline bool IsDiskFull(int errorNumber) { return errorNumber == ENOSPC; }

}  // namespace vx
