// The version resource of Vexmora.dll read back as installers and Explorer read it, through
// GetFileVersionInfoW and VerQueryValueW: the project's version with this build's number.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuildVersion.h"
#include "vexmora/Version.h"

namespace {

// Each test gets a fresh fixture, so the resource is read from the module on disk again for each
// one, without loading the DLL to run.
class VersionResource : public testing::Test {
protected:
    void SetUp() override {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(VX_MODULE_PATH, &handle);
        // A fatal failure in SetUp makes googletest skip the test body, so Query never runs on an
        // empty buffer.
        ASSERT_GT(size, 0u) << "no version resource in " << VX_MODULE_PATH << ", error " << GetLastError();
        m_data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(VX_MODULE_PATH, 0, size, m_data.data()));
    }

    // A value of the resource; nullptr when it is missing.
    const void* Query(const std::wstring& path, UINT* length) {
        void* value = nullptr;
        *length = 0;
        // The pointer returned points into m_data rather than to a copy, so it holds only while
        // the fixture lives and the vector is not resized. The unit of length depends on the
        // block: bytes for the fixed part and the translation, characters for strings.
        return VerQueryValueW(m_data.data(), path.c_str(), &value, length) ? value : nullptr;
    }

    std::vector<unsigned char> m_data;
};

TEST_F(VersionResource, FixedPartIsTheProjectVersionAndThisBuild) {
    UINT length = 0;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
    ASSERT_NE(info, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, which is why minor stands before major: version 2.5 would
    // give 0x00020005.
    const DWORD ms = MAKELONG(VEXMORA_VERSION_MINOR, VEXMORA_VERSION_MAJOR);
    const DWORD ls = MAKELONG(VX_BUILD_NUMBER, VEXMORA_VERSION_PATCH);
    EXPECT_EQ(info->dwFileVersionMS, ms);
    EXPECT_EQ(info->dwFileVersionLS, ls);
    EXPECT_EQ(info->dwProductVersionMS, ms);
    EXPECT_EQ(info->dwProductVersionLS, ls);
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
    // Only flags that the mask marks as valid count; the other bits carry no meaning.
    EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask, 0u) << "neither debug nor pre-release";
}

TEST_F(VersionResource, StringsInTheLanguageTheTranslationNames) {
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    // One language and code page pair is two WORDs, hence 4 bytes; both are read below.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0804) << "Chinese (PRC), as every resource of the module";
    EXPECT_EQ(translation[1], 1200) << "Unicode";
    wchar_t block[40];
    // String blocks are keyed by both numbers in hex, four digits each: 0x0804 and 1200 (0x04b0)
    // give \StringFileInfo\080404b0\, 25 characters, which fits the 40 with its terminator.
    std::swprintf(block, 40, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

    // The empty wide literal in front makes the joined literal wide.
    const std::wstring version = L"" VX_BUILD_VERSION_TEXT;
    const struct {
        const wchar_t* name;
        std::wstring want;
    } values[] = {
        {L"FileVersion", version},
        {L"ProductVersion", version},
        {L"FileDescription", L"Vexmora recorder control"},
        {L"ProductName", L"Vexmora"},
        {L"OriginalFilename", L"Vexmora.DLL"},
        {L"LegalCopyright", L"Copyright (C) The Vexmora developers"},
    };
    for (const auto& v : values) {
        const auto* text = static_cast<const wchar_t*>(Query(block + std::wstring(v.name), &length));
        ASSERT_NE(text, nullptr) << "no " << testing::PrintToString(std::wstring(v.name));
        EXPECT_EQ(std::wstring(text), v.want) << testing::PrintToString(std::wstring(v.name));
    }
    // Four parts, the last the build number.
    EXPECT_EQ(version, std::to_wstring(VEXMORA_VERSION_MAJOR) + L"." + std::to_wstring(VEXMORA_VERSION_MINOR) + L"." +
                           std::to_wstring(VEXMORA_VERSION_PATCH) + L"." + std::to_wstring(VX_BUILD_NUMBER));
}

}  // namespace
