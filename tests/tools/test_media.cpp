/*
 * Makes test inputs by running ffmpeg through the shell, in one randomly named folder under the
 * system's temp directory. The first call of either public function creates the folder; the
 * static's destructor removes it at normal exit and ignores errors.
 */
#include "test_media.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace vx::test {

namespace {

struct CScratch {
    fs::path m_dir;
    CScratch() {
        std::random_device rd;
        m_dir = fs::temp_directory_path() / ("vxtool-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_dir);
    }
    ~CScratch() {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
};

CScratch& Scratch() {
    static CScratch s;
    return s;
}

}  // namespace

std::string ScratchDir() { return Scratch().m_dir.string(); }

std::string MakeMedia(const std::string& name, const std::string& args) {
    const std::string path = (Scratch().m_dir / name).string();
    // args stays unquoted so that the shell splits it into words.
    const std::string cmd = std::string(VX_FFMPEG) + " -nostdin -v error -y " + args + " '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

}  // namespace vx::test
