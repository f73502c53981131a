// UTF-8 <-> UTF-16, the POSIX build's multibyte text and BSTR text. POSIX names are bytes, not always
// UTF-8: each byte that does not belong to a well-formed sequence becomes the lone surrogate U+DC00 + byte
// (U+DC80 to U+DCFF) and turns back into that byte, so any text survives the way there and back. Any other
// lone surrogate becomes U+FFFD, and *pExact (when given) is set to false.
#pragma once

#include <cstddef>
#include <string>

namespace vx::posix {

std::u16string Utf16FromUtf8(const char* text, std::size_t length);
std::string Utf8FromUtf16(const char16_t* text, std::size_t length, bool* pExact = nullptr);

}  // namespace vx::posix
