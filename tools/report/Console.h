// Whether standard output is a terminal (a progress line is drawn only there).
#pragma once

namespace vx::tool {

bool StdoutIsTerminal();

}  // namespace vx::tool
