// Helpers shared by the platform tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include "tests/support/TempFolder.h"

namespace vx::test {

// Writes text into a new file at path (replacing one that exists).
void WriteFile(const std::string& path, const std::string& text);
// The whole content of the file at path; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Polls done() every few milliseconds until it holds or about maxMs have passed; returns its last value.
// For waiting on another thread without asserting anything about speed.
bool WaitUntil(const std::function<bool()>& done, std::uint32_t maxMs = 20000);

}  // namespace vx::test
