/*
 * Builds one shell command line, so args may carry many options, and returns the path only when
 * the command's status is 0.
 */
#include "test_media.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace vx::test {

std::string MakeMedia(const std::string& name, const std::string& args) {
    const std::string path = (fs::path(ScratchDir()) / name).string();
    const std::string cmd = std::string(VX_FFMPEG) + " -nostdin -v error -y " + args + " '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

}  // namespace vx::test
