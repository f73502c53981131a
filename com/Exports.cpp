// The module's entry points. Each forwards to the module object; no exception leaves them.
#include <windows.h>

#include "com/Registration.h"
#include "com/VexmoraCtrlObject.h"
#include "com/VexmoraModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
        try {
            return CVexmoraModule::Get().Init(hInstance) ? TRUE : FALSE;
        } catch (...) {
            return FALSE;
        }
    }
    // On FreeLibrary (not at process exit) the class must go: a later load may sit at another address.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) CVexmoraCtrlObject::UnregisterWindowClass(hInstance);
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    try {
        return CVexmoraModule::Get().GetClassObject(rclsid, riid, ppv);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return CVexmoraModule::Get().CanUnloadNow(); }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    try {
        return VexmoraRegisterServer(CVexmoraModule::Get().ModulePath());
    } catch (...) {
        return E_UNEXPECTED;
    }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    try {
        return VexmoraUnregisterServer(CVexmoraModule::Get().ModulePath());
    } catch (...) {
        return E_UNEXPECTED;
    }
}
