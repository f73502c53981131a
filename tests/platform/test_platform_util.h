// Helpers shared by the platform tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vx::test {

// A fresh, empty folder under the system's temporary folder, removed with everything in it at the end.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of name inside the folder, joined with the platform's separator.
    std::string Join(const std::string& name) const;

private:
    std::string m_path;
};

// Writes text into a new file at path (replacing one that exists).
void WriteFile(const std::string& path, const std::string& text);
// The whole content of the file at path; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Polls done() every few milliseconds until it holds or about maxMs have passed; returns its last value.
// For waiting on another thread without asserting anything about speed.
bool WaitUntil(const std::function<bool()>& done, std::uint32_t maxMs = 20000);

}  // namespace vx::test
