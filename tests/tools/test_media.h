// Inputs made with ffmpeg at test time, in a folder of their own that is removed at exit.
#pragma once

#include <string>

namespace vx::test {

// The test process's scratch folder.
std::string ScratchDir();
// Runs ffmpeg with the given arguments writing `name` in the scratch folder; returns its path, or "" when
// ffmpeg failed.
std::string MakeMedia(const std::string& name, const std::string& args);

}  // namespace vx::test
