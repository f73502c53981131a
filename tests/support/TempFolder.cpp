/*
 * Ties a uniquely named folder to an object's life, with one static object serving as the scratch
 * folder of the whole process.
 */
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace vx::test {

CTempFolder::CTempFolder(const std::string& name, const std::string& base) {
    // Unique across the processes of a parallel test run and the folders of one process.
    static std::atomic<unsigned> serial{0};
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string leaf = "vx-" + (name.empty() ? std::string("test") : name) + "-" + std::to_string(rd()) + "-" +
                             std::to_string(stamp % 1000000007) + "-" + std::to_string(serial++);
    m_path = (base.empty() ? fs::temp_directory_path() : fs::path(base)) / leaf;
    fs::create_directories(m_path);
    m_text = m_path.string();
}

CTempFolder::~CTempFolder() {
    // Only the variable's presence counts, so a value of 0 keeps the folder too.
    if (std::getenv("VX_KEEP_TEMP") != nullptr) return;
    std::error_code ec;
    // Failure goes into ec and is dropped: an exception leaving a destructor would end the test
    // program.
    fs::remove_all(m_path, ec);
}

std::string CTempFolder::Join(const std::string& name) const { return (m_path / name).string(); }

std::vector<std::string> CTempFolder::Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    // The iterator's order is unspecified, so sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string& ScratchDir() {
    static const CTempFolder scratch("scratch");
    return scratch.Path();
}

}  // namespace vx::test
