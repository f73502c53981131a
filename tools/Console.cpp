// The tool is a Linux program; this is its one use of a POSIX call outside the standard library.
#include "tools/Console.h"

#include <unistd.h>

namespace vxtool {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace vxtool
