/*
 * Gives the platform tests throwaway folders, whole-file reads and writes, and a wait that polls a
 * condition.
 */
#include "test_platform_util.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/Storage.h"
#include "platform/Time.h"

namespace vx::test {

CTempDir::CTempDir() {
    std::random_device rd;
    std::ostringstream name;
    // Two random numbers in the name keep folders of test programs that run at the same time
    // apart.
    name << "vx-platform-" << std::hex << rd() << rd();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(dir);
    m_path = dir.string();
}

CTempDir::~CTempDir() {
    // With an error_code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string CTempDir::Join(const std::string& name) const { return m_path + kPathSeparator + name; }

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitUntil(const std::function<bool()>& done, std::uint32_t maxMs) {
    for (std::uint32_t waited = 0; waited < maxMs; waited += 5) {
        if (done()) return true;
        SleepMs(5);
    }
    // One last look after the final sleep, so a condition met during it still counts; it is also
    // the only look when maxMs is 0.
    return done();
}

}  // namespace vx::test
