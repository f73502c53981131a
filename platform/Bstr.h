// BSTR handling and conversion between BSTR (UTF-16) and the system's multibyte text.
//
// On Windows these are the OLE Automation functions and the ANSI code page. On POSIX the BSTR is our own,
// laid out the same way (a 32-bit byte length in front of the characters, a terminating 0 behind them), and
// the multibyte text is UTF-8; bytes that are not UTF-8 survive the way there and back (see Utf8.h), so a
// path keeps the bytes its caller gave.
#pragma once

#include <string>

#include "platform/Types.h"

namespace vx {

BSTR BstrAlloc(const OLECHAR* text);                        // nullptr for nullptr
BSTR BstrAllocLen(const OLECHAR* text, std::uint32_t len);  // text may be nullptr: len zeroed characters
void BstrFree(BSTR bstr);                                   // nullptr is fine
std::uint32_t BstrLen(BSTR bstr);                           // characters; 0 for nullptr

// Multibyte text to a new BSTR; nullptr for nullptr (or when no memory).
BSTR BstrFromMultiByte(const char* text);
// BSTR to multibyte text. *pIsNull reports a null BSTR, which yields "". *pExact reports whether every
// character has its own form in the multibyte text; when not (a character the ANSI code page lacks, which
// Windows turns into '?' or a look-alike; a lone surrogate), the text names something else than the BSTR.
std::string MultiByteFromBstr(BSTR bstr, bool* pIsNull = nullptr, bool* pExact = nullptr);

// Owns one BSTR.
class CBstr {
public:
    CBstr() = default;
    explicit CBstr(BSTR owned) : m_bstr(owned) {}
    ~CBstr() { BstrFree(m_bstr); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    CBstr(CBstr&& other) noexcept : m_bstr(other.Detach()) {}
    CBstr& operator=(CBstr&& other) noexcept {
        if (this != &other) {
            BstrFree(m_bstr);
            m_bstr = other.Detach();
        }
        return *this;
    }

    BSTR Get() const { return m_bstr; }
    [[nodiscard]] BSTR Detach() {
        BSTR b = m_bstr;
        m_bstr = nullptr;
        return b;
    }

private:
    BSTR m_bstr = nullptr;
};

}  // namespace vx
