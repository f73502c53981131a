/*
 * Converts between UTF-8 and UTF-16 in such a way that bytes which are not UTF-8 survive the way
 * there and back. Utf16FromUtf8 turns such a byte into a lone low surrogate, and Utf8FromUtf16
 * turns that into the same byte again.
 */
#include "platform/posix/Utf8.h"

#include <cstdint>

namespace vx::posix {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEscapeBase = 0xDC00;  // + a byte 0x80..0xFF that is not UTF-8

bool IsContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here; its upper ten bits give 0xD83D and its lower ten 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf16FromUtf8(const char* text, std::size_t length) {
    std::u16string out;
    // Enough for any input, since no byte yields more than one UTF-16 unit.
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = p[i];
        std::size_t need = 0;
        char32_t cp = 0;
        // The smallest value that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and is
        // thus refused as overlong.
        char32_t min = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0u) == 0xC0u) {
            need = 1, cp = lead & 0x1Fu, min = 0x80;
        } else if ((lead & 0xF0u) == 0xE0u) {
            need = 2, cp = lead & 0x0Fu, min = 0x800;
        } else if ((lead & 0xF8u) == 0xF0u) {
            need = 3, cp = lead & 0x07u, min = 0x10000;
        } else {
            // A stray continuation byte or an invalid lead.
            out.push_back(static_cast<char16_t>(kEscapeBase + lead));
            ++i;
            continue;
        }
        std::size_t got = 0;
        while (got < need && i + 1 + got < length && IsContinuation(p[i + 1 + got])) {
            cp = (cp << 6) | (p[i + 1 + got] & 0x3Fu);
            ++got;
        }
        // Cut short, overlong forms, encoded surrogates and values beyond Unicode are no characters: their
        // lead byte is kept as it is and the next byte starts afresh.
        if (got < need || cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            // Only the lead is consumed. E2 82 41 gives 0xDCE2, then 0xDC82 for the stray
            // continuation byte, then a plain 0x41.
            out.push_back(static_cast<char16_t>(kEscapeBase + lead));
            ++i;
            continue;
        }
        i += 1 + need;
        AppendUtf16(out, cp);
    }
    return out;
}

// pExact turns false only when a lone surrogate that stands for no byte is replaced.
std::string Utf8FromUtf16(const char16_t* text, std::size_t length, bool* pExact) {
    if (pExact != nullptr) *pExact = true;
    std::string out;
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        char32_t cp = text[i++];
        // Pairs must be tested first: a low surrogate from 0xDC80 to 0xDCFF after a high one is
        // half of a character, not a kept byte.
        if (cp >= 0xD800 && cp <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i++]) - 0xDC00);
        } else if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            // The byte goes out raw, past AppendUtf8, which would encode it: 0xDCE2 gives E2.
            out.push_back(static_cast<char>(cp - kEscapeBase));  // a byte that was not UTF-8
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
            if (pExact != nullptr) *pExact = false;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace vx::posix
