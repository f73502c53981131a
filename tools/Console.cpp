/*
 * Passes the question on, so callers need no platform header.
 */
#include "tools/Console.h"

#include "platform/Terminal.h"

namespace vxtool {

bool StdoutIsTerminal() { return vx::StdoutIsTerminal(); }

}  // namespace vxtool
