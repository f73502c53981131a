// CVexmoraModule: the one module object of Vexmora.dll. Holds the module's lock count (live controls and
// enumerators, LockServer locks and factory references held by clients), the module path and the cached
// class factory. Every exported function forwards here. Any thread.
#pragma once

#include <windows.h>

#include <string>

class CVexmoraModule {
public:
    static CVexmoraModule& Get();

    // DllMain, process attach. false when the module cannot work (its path cannot be read).
    bool Init(HINSTANCE hInstance);

    HINSTANCE Instance() const { return m_hInstance; }
    const std::wstring& ModulePath() const { return m_modulePath; }

    void Lock() { InterlockedIncrement(&m_nLockCount); }
    void Unlock() { InterlockedDecrement(&m_nLockCount); }
    LONG LockCount() const { return m_nLockCount; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    // S_OK only when no control, no lock and no record thread is alive.
    HRESULT CanUnloadNow() const;

private:
    CVexmoraModule() = default;

    HINSTANCE m_hInstance = nullptr;  // the module's handle, from DllMain
    std::wstring m_modulePath;        // full path of Vexmora.dll
    volatile LONG m_nLockCount = 0;   // see the class comment
};
