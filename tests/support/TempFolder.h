// Temporary folders for tests, the same in every test folder and on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vx::test {

// A fresh, empty folder under the system's temporary folder (or under base), removed with everything in it
// at the end; kept when VX_KEEP_TEMP is set, for a look at a failed test's files.
class CTempFolder {
public:
    // name: a tag in the folder's name, to tell whose it is.
    explicit CTempFolder(const std::string& name = "", const std::string& base = "");
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_text; }
    const std::filesystem::path& Dir() const { return m_path; }
    // Path of name inside the folder, joined with the platform's separator.
    std::string Join(const std::string& name) const;
    std::vector<std::string> Files() const;  // names, sorted

private:
    std::filesystem::path m_path;
    std::string m_text;
};

// The test process's scratch folder: made when first asked for, removed when the process exits.
const std::string& ScratchDir();

}  // namespace vx::test
