#include "test_fault_tmpfs.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace vx::test::fault {

CTmpfs::CTmpfs(const std::string& tag, std::uint32_t mebibytes) {
#ifdef _WIN32
    (void)tag;
    (void)mebibytes;
#else
    namespace fs = std::filesystem;
    const fs::path p =
        fs::temp_directory_path() /
        ("vx_fault_" + tag + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code ec;
    fs::create_directories(p, ec);
    m_path = p.string();
    const std::string cmd =
        "mount -t tmpfs -o size=" + std::to_string(mebibytes) + "m tmpfs '" + m_path + "' 2>/dev/null";
    m_mounted = !ec && std::system(cmd.c_str()) == 0;
#endif
}

CTmpfs::~CTmpfs() {
    if (m_path.empty()) return;
    if (m_mounted) {
        // A lazy unmount as the last resort: the mount never outlives the test process's use of it.
        const std::string cmd = "umount '" + m_path + "' 2>/dev/null || umount -l '" + m_path + "'";
        if (std::system(cmd.c_str()) != 0) return;  // never remove what may still be mounted
    }
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::uint64_t CTmpfs::FreeBytes() const {
    std::error_code ec;
    const auto s = std::filesystem::space(m_path, ec);
    return ec ? 0 : s.available;
}

}  // namespace vx::test::fault
