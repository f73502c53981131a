/*
 * Looks up and deletes keys below HKEY_CLASSES_ROOT, so that one module's entries can go while the
 * other bitness keeps its own. Lookups go through OpenClassesKey, whose view argument is 0 for
 * this process's own view or a WOW64 flag for the other one. RemoveTypeLibraryPlatform works from
 * the platform key upwards and stops where something else is still registered.
 */
#include "com/RegistryView.h"

#include <ole2.h>

#include <memory>
#include <type_traits>

namespace {

// unique_ptr does not call this for a null handle, so an empty CKey can stand for a key that did
// not open.
struct CKeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using CKey = std::unique_ptr<std::remove_pointer_t<HKEY>, CKeyCloser>;

#ifdef _WIN64
constexpr wchar_t kPlatform[] = L"win64";
#else
constexpr wchar_t kPlatform[] = L"win32";
#endif

CKey OpenClassesKey(const std::wstring& path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return CKey();
    return CKey(key);
}

// A key that is missing or holds no subkey.
bool HasNoSubkeys(const std::wstring& path) {
    const CKey key = OpenClassesKey(path, 0);
    DWORD subkeys = 0;
    return !key || (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                    subkeys == 0);
}

}  // namespace

std::wstring GuidText(REFGUID guid) {
    // The braced text is 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = L"";
    StringFromGUID2(guid, text, 40);
    return text;
}

bool OtherViewHasKey(const std::wstring& path) {
#ifdef _WIN64
    const REGSAM otherView = KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    // A 32-bit process outside WOW64 runs on a 32-bit system, which has no second view to look in.
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return false;
    const REGSAM otherView = KEY_WOW64_64KEY;
#endif
    return static_cast<bool>(OpenClassesKey(path, otherView));
}

HRESULT DeleteClassesTree(const std::wstring& path) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT RemoveTypeLibraryPlatform(REFGUID libid, WORD major, WORD minor) {
    const std::wstring library = L"TypeLib\\" + GuidText(libid);
    const std::wstring version = library + L"\\" + std::to_wstring(major) + L"." + std::to_wstring(minor);
    // The library's locale is neutral (0), the only one it is registered under.
    HRESULT hr = DeleteClassesTree(version + L"\\0\\" + kPlatform);
    // With win32 and win64 both present, removing win64 leaves one subkey under "0", so the
    // version stays, and with it the library key.
    if (SUCCEEDED(hr) && HasNoSubkeys(version + L"\\0")) hr = DeleteClassesTree(version);
    if (SUCCEEDED(hr) && HasNoSubkeys(library)) hr = DeleteClassesTree(library);
    return hr;
}
