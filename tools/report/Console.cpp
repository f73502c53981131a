/*
 * Hands the question on to the platform layer.
 */
#include "tools/report/Console.h"

#include "platform/Terminal.h"

namespace vx::tool {

// Without vx:: the call would find this very function and recurse.
bool StdoutIsTerminal() { return vx::StdoutIsTerminal(); }

}  // namespace vx::tool
