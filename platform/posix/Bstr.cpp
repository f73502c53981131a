/*
 * Builds, measures, frees and converts length-prefixed UTF-16 strings on the C heap. BstrAlloc and
 * BstrFromMultiByte both end in BstrAllocLen, which lays out the block; BstrFree and BstrLen step
 * back from the characters to its start, so they need a pointer to the first character of such a
 * block. BstrLen trusts the prefix while MultiByteFromBstr stops at the first 0, so the two
 * disagree on a string with a 0 inside.
 */
#include "platform/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/posix/Utf8.h"

namespace vx {

namespace {

// Layout of a BSTR block: [uint32 byte length][characters][char16_t 0]; the BSTR points at the characters.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// The largest count whose whole block size still fits in 32 bits: 2147483644 characters take
// 4294967288 bytes, 4294967294 with prefix and terminator.
constexpr std::uint32_t kMaxChars = (0xFFFFFFFFu - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

unsigned char* BlockOf(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kPrefix; }

std::size_t Length(const OLECHAR* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

BSTR BstrAllocLen(const OLECHAR* text, std::uint32_t len) {
    if (len > kMaxChars) return nullptr;
    const std::uint32_t bytes = len * static_cast<std::uint32_t>(sizeof(OLECHAR));
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    BSTR bstr = reinterpret_cast<BSTR>(block + kPrefix);
    if (text != nullptr) {
        std::memcpy(bstr, text, bytes);
    } else {
        std::memset(bstr, 0, bytes);
    }
    // The terminator is not counted in the prefix: two characters store 4 there, in a block of 10
    // bytes.
    bstr[len] = 0;
    return bstr;
}

BSTR BstrAlloc(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    const std::size_t len = Length(text);
    // Checked before the cast below, which would turn a length of 2^32 + 1 into 1.
    if (len > kMaxChars) return nullptr;
    return BstrAllocLen(text, static_cast<std::uint32_t>(len));
}

void BstrFree(BSTR bstr) {
    if (bstr != nullptr) std::free(BlockOf(bstr));
}

std::uint32_t BstrLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, BlockOf(bstr), kPrefix);
    return bytes / static_cast<std::uint32_t>(sizeof(OLECHAR));
}

BSTR BstrFromMultiByte(const char* text) {
    if (text == nullptr) return nullptr;
    try {
        const std::u16string wide = posix::Utf16FromUtf8(text, std::strlen(text));
        if (wide.size() > kMaxChars) return nullptr;
        return BstrAllocLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string MultiByteFromBstr(BSTR bstr, bool* pIsNull, bool* pExact) {
    if (pIsNull != nullptr) *pIsNull = bstr == nullptr;
    // Set ahead of the null return, so a null BSTR counts as exact.
    if (pExact != nullptr) *pExact = true;
    if (bstr == nullptr) return std::string();
    // Up to the first 0, as the text is used as a C string afterwards.
    return posix::Utf8FromUtf16(bstr, Length(bstr), pExact);
}

}  // namespace vx
