#include "platform/Bstr.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// OLECHAR is wchar_t on Windows and char16_t elsewhere; both hold UTF-16 units.
using OleString = std::basic_string<OLECHAR>;

OleString Ole(const std::u16string& text) {
    OleString out;
    for (const char16_t c : text) out.push_back(static_cast<OLECHAR>(c));
    return out;
}

OleString Text(BSTR b) { return OleString(b, BstrLen(b)); }

TEST(Bstr, AllocCopiesAndKnowsItsLength) {
    const CBstr empty(BstrAlloc(Ole(u"").c_str()));
    ASSERT_NE(empty.Get(), nullptr) << "an empty BSTR is not a null BSTR";
    EXPECT_EQ(BstrLen(empty.Get()), 0u);

    const OleString withZero = Ole(std::u16string(u"a\0b", 3));
    const CBstr counted(BstrAllocLen(withZero.data(), 3));
    ASSERT_NE(counted.Get(), nullptr);
    EXPECT_EQ(Text(counted.Get()), withZero);
    EXPECT_EQ(counted.Get()[3], 0) << "terminated behind its characters";

    const CBstr zeroed(BstrAllocLen(nullptr, 4));
    EXPECT_EQ(Text(zeroed.Get()), OleString(4, 0));

    EXPECT_EQ(BstrAlloc(nullptr), nullptr);
    EXPECT_EQ(BstrLen(nullptr), 0u);
    BstrFree(nullptr);
}

TEST(Bstr, NonAsciiTextSurvivesTheRoundTrip) {
    // Letters every ANSI code page the tests run under holds (1252 and 936 both have them).
    const OleString wide = Ole(u"D:\\Aufnahmen\\M\u00fcller caf\u00e9");
    const CBstr original(BstrAlloc(wide.c_str()));
    bool isNull = true;
    const std::string narrow = MultiByteFromBstr(original.Get(), &isNull);
    EXPECT_FALSE(isNull);
    EXPECT_GT(narrow.size(), 0u);
    const CBstr back(BstrFromMultiByte(narrow.c_str()));
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(Text(back.Get()), wide);
}

TEST(Bstr, NullAndEmptyStayApart) {
    bool isNull = false;
    EXPECT_EQ(MultiByteFromBstr(nullptr, &isNull), "");
    EXPECT_TRUE(isNull);
    EXPECT_EQ(BstrFromMultiByte(nullptr), nullptr);

    const CBstr empty(BstrFromMultiByte(""));
    ASSERT_NE(empty.Get(), nullptr);
    EXPECT_EQ(BstrLen(empty.Get()), 0u);
    EXPECT_EQ(MultiByteFromBstr(empty.Get(), &isNull), "");
    EXPECT_FALSE(isNull);
}

TEST(Bstr, MoveHandsOwnershipOn) {
    CBstr a(BstrAlloc(Ole(u"x").c_str()));
    BSTR raw = a.Get();
    CBstr b(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(b.Get(), raw);
    CBstr c(BstrAlloc(Ole(u"y").c_str()));
    c = std::move(b);  // frees "y"
    EXPECT_EQ(c.Get(), raw);
    BSTR detached = c.Detach();
    EXPECT_EQ(c.Get(), nullptr);
    BstrFree(detached);
}

#ifndef _WIN32
// The POSIX build's multibyte text is UTF-8; names that are not UTF-8 keep their bytes.
TEST(BstrUtf8, ConvertsEveryPlaneAndKeepsTheBytesOfMalformedInput) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", u"caf\u00e9"},                  // two bytes
        {"\xE5\xBD\x95\xE5\x83\x8F", u"\u5f55\u50cf"},  // three bytes
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},          // four bytes: a surrogate pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const CBstr b(BstrFromMultiByte(c.utf8));
        EXPECT_EQ(Text(b.Get()), Ole(c.utf16));
        EXPECT_EQ(MultiByteFromBstr(b.Get()), c.utf8);
    }

    // Each byte outside a well-formed sequence is carried as U+DC00 + byte, and comes back as that byte.
    const Case malformed[] = {
        {"caf\xE9", u"caf\xDCE9"},                          // Latin-1, not UTF-8
        {"a\x80z", u"a\xDC80z"},                            // stray continuation byte
        {"a\xC3", u"a\xDCC3"},                              // cut short at the end
        {"\xE5\xBDz", u"\xDCE5\xDCBDz"},                    // cut short before an ASCII byte
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong '/'
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
        {"\xFF\xC3\xA9", u"\xDCFF\u00e9"},                  // a bad byte, then a good sequence
    };
    for (const Case& c : malformed) {
        SCOPED_TRACE(c.utf8);
        const CBstr b(BstrFromMultiByte(c.utf8));
        EXPECT_EQ(Text(b.Get()), Ole(c.utf16));
        bool exact = false;
        EXPECT_EQ(MultiByteFromBstr(b.Get(), nullptr, &exact), c.utf8);
        EXPECT_TRUE(exact);
    }

    // Other lone surrogates have no form in UTF-8: U+FFFD, and the text is not exact.
    const OleString lone =
        Ole(u"a\xD800"
            u"b\xDC00");
    const CBstr b(BstrAllocLen(lone.data(), 4));
    bool exact = true;
    EXPECT_EQ(MultiByteFromBstr(b.Get(), nullptr, &exact),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_FALSE(exact);
}
#else
// A character the ANSI code page lacks is reported, instead of silently naming another path with '?'.
TEST(BstrAnsi, CharactersTheCodePageLacksAreReported) {
    const OleString plain = Ole(u"C:\\rec");
    const CBstr b(BstrAllocLen(plain.data(), static_cast<std::uint32_t>(plain.size())));
    bool exact = false;
    EXPECT_EQ(MultiByteFromBstr(b.Get(), nullptr, &exact), "C:\\rec");
    EXPECT_TRUE(exact);
    const OleString foreign = Ole(u"C:\\\u5f55\u50cf");
    const CBstr f(BstrAllocLen(foreign.data(), static_cast<std::uint32_t>(foreign.size())));
    const std::string text = MultiByteFromBstr(f.Get(), nullptr, &exact);
    const CBstr back(BstrFromMultiByte(text.c_str()));
    // Exact exactly when the text names the same characters again.
    EXPECT_EQ(exact, Text(back.Get()) == foreign) << text;
}
#endif

}  // namespace
}  // namespace vx
