// Inputs made with ffmpeg at test time, in a folder of their own that is removed at exit.
#pragma once

#include <string>

#include "tests/support/TempFolder.h"

namespace vx::test {

// Runs ffmpeg with the given arguments writing `name` in the scratch folder; returns its path, or "" when
// ffmpeg failed.
std::string MakeMedia(const std::string& name, const std::string& args);

}  // namespace vx::test
