// The C runtime's error number (errno) of the calling thread, as the system's calls and the runtime's
// stdio and allocation left it: the one way the layers above the platform read it, for their traces.
// Read it right after the failed call, before anything else can change it.
#pragma once

#include <cerrno>

namespace vx {

inline int LastErrorNumber() { return errno; }

}  // namespace vx
