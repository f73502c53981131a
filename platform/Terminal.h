// Whether the process's standard output is a terminal (a host draws progress lines only there).
#pragma once

namespace vx {

bool StdoutIsTerminal();

}  // namespace vx
