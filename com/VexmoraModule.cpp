#include "com/VexmoraModule.h"

#include "com/ClassFactory.h"
#include "com/VexmoraIds.h"
#include "control/VexmoraCtrl.h"

CVexmoraModule& CVexmoraModule::Get() {
    static CVexmoraModule s_module;
    return s_module;
}

bool CVexmoraModule::Init(HINSTANCE hInstance) {
    m_hInstance = hInstance;
    // The path may be longer than MAX_PATH; grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(hInstance, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return false;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return false;
        path.resize(path.size() * 2);
    }
    m_modulePath = path;
    return true;
}

HRESULT CVexmoraModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_VexmoraCtrl)) return CLASS_E_CLASSNOTAVAILABLE;
    return CVexmoraClassFactory::Get().QueryInterface(riid, ppv);
}

HRESULT CVexmoraModule::CanUnloadNow() const {
    // A record thread still running executes code of this module: it must stay loaded until the thread ends.
    if (m_nLockCount != 0 || CVexmoraCtrl::LiveRecordThreads() != 0) return S_FALSE;
    return S_OK;
}
