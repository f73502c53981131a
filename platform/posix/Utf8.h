// UTF-8 <-> UTF-16, the POSIX build's multibyte text and BSTR text. Malformed input becomes U+FFFD, as
// MultiByteToWideChar and WideCharToMultiByte do without strict flags.
#pragma once

#include <cstddef>
#include <string>

namespace vx::posix {

std::u16string Utf16FromUtf8(const char* text, std::size_t length);
std::string Utf8FromUtf16(const char16_t* text, std::size_t length);

}  // namespace vx::posix
