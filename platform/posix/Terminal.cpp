/*
 * Tells whether standard output is connected to a terminal.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace vx {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace vx
