// Whether standard output is a terminal (a progress line is drawn only there).
#pragma once

namespace vxtool {

bool StdoutIsTerminal();

}  // namespace vxtool
