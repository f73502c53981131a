// Calls DllRegisterServer of the given module in this process, with a thread locale of its own, and
// checks that registration gives the locale back. Used by registration_test.sh.
// usage: com_register_tool DLL   prints "REGISTERED" on success
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HMODULE module = LoadLibraryW(argv[1]);
    if (!module) return 3;
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    if (!reg) return 4;
    const LCID japanese = 0x0411;
    SetThreadLocale(japanese);
    const HRESULT hr = reg();
    const LCID after = GetThreadLocale();
    std::printf("DllRegisterServer 0x%08lx, thread locale afterwards 0x%04lx\n", static_cast<unsigned long>(hr),
                static_cast<unsigned long>(after));
    if (hr != S_OK || after != japanese) return 1;
    std::printf("REGISTERED\n");
    return 0;
}
