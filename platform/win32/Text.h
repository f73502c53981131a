// Conversions between the ANSI code page and UTF-16 for the Win32 calls that take wide text.
#pragma once

#include <string>

namespace vx::win32 {

// false when the text cannot be converted (or no memory).
bool WideFromAnsi(const char* text, std::wstring* pWide);

}  // namespace vx::win32
