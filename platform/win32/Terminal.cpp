/*
 * Asks the C runtime whether stdout is a character device such as a console.
 */
#include "platform/Terminal.h"

#include <io.h>
#include <stdio.h>

namespace vx {

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace vx
