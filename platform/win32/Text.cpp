/*
 * Converts ANSI text to UTF-16 in two passes: one call measures, the second fills the string.
 */
#include "platform/win32/Text.h"

#include <windows.h>

#include <new>

namespace vx::win32 {

bool WideFromAnsi(const char* text, std::wstring* pWide) {
    if (text == nullptr || pWide == nullptr) return false;
    // With length -1 the count includes the terminator: in a single-byte code page "abc" gives 4,
    // and empty text gives 1, so 0 can only mean failure.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return false;
    try {
        pWide->assign(static_cast<std::size_t>(n), L'\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, pWide->data(), n) != n) return false;
    pWide->resize(static_cast<std::size_t>(n - 1));  // without the terminator
    return true;
}

}  // namespace vx::win32
