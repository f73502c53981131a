// A small tmpfs mounted for one test (Linux, as root), unmounted and removed at the end whatever happens.
#pragma once

#include <cstdint>
#include <string>

namespace vx::test::fault {

class CTmpfs {
public:
    CTmpfs(const std::string& tag, std::uint32_t mebibytes);
    ~CTmpfs();
    CTmpfs(const CTmpfs&) = delete;
    CTmpfs& operator=(const CTmpfs&) = delete;
    bool Mounted() const { return m_mounted; }
    const std::string& Path() const { return m_path; }
    std::uint64_t FreeBytes() const;

private:
    std::string m_path;
    bool m_mounted = false;
};

}  // namespace vx::test::fault
