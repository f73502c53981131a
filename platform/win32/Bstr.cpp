#include "platform/Bstr.h"

#include <windows.h>
#include <oleauto.h>

#include <climits>
#include <new>

namespace vx {

BSTR BstrAlloc(const OLECHAR* text) { return text == nullptr ? nullptr : SysAllocString(text); }

BSTR BstrAllocLen(const OLECHAR* text, std::uint32_t len) { return SysAllocStringLen(text, len); }

void BstrFree(BSTR bstr) { SysFreeString(bstr); }

std::uint32_t BstrLen(BSTR bstr) { return SysStringLen(bstr); }

BSTR BstrFromMultiByte(const char* text) {
    if (text == nullptr) return nullptr;
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
    if (bstr == nullptr) return nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, bstr, n) != n) {
        SysFreeString(bstr);
        return nullptr;
    }
    return bstr;
}

std::string MultiByteFromBstr(BSTR bstr, bool* pIsNull, bool* pExact) {
    if (pIsNull != nullptr) *pIsNull = bstr == nullptr;
    if (pExact != nullptr) *pExact = true;
    if (bstr == nullptr) return std::string();
    // Up to the first 0, as the text is used as a C string afterwards. Asked to be exact: no best-fit
    // look-alikes, and a character the code page lacks is reported instead of silently becoming '?'.
    DWORD flags = pExact != nullptr ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL* pUsedDefault = pExact != nullptr ? &usedDefault : nullptr;
    int n = WideCharToMultiByte(CP_ACP, flags, bstr, -1, nullptr, 0, nullptr, pUsedDefault);
    if (n <= 0 && pExact != nullptr && GetLastError() == ERROR_INVALID_FLAGS) {
        // A UTF-8 ANSI code page knows neither flag nor default character: only unpaired surrogates fail.
        flags = WC_ERR_INVALID_CHARS;
        pUsedDefault = nullptr;
        n = WideCharToMultiByte(CP_ACP, flags, bstr, -1, nullptr, 0, nullptr, nullptr);
    }
    if (n <= 1) {
        if (pExact != nullptr && n <= 0) *pExact = false;
        return std::string();
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, bstr, -1, text.data(), n, nullptr, pUsedDefault) != n) {
        if (pExact != nullptr) *pExact = false;
        return std::string();
    }
    if (pExact != nullptr && usedDefault) *pExact = false;
    text.resize(static_cast<std::size_t>(n - 1));
    return text;
}

}  // namespace vx
