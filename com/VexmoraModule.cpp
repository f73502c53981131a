#include "com/VexmoraModule.h"

#include <cstdint>

#include "com/ClassFactory.h"
#include "com/VexmoraIds.h"
// The record task's header arrives with the record layer; until then no record thread can exist.
#if __has_include("record/RecordTask.h")
#include "record/RecordTask.h"
#define VX_HAVE_RECORD_TASK 1
#endif

namespace {
std::int32_t LiveRecordThreads() {
#ifdef VX_HAVE_RECORD_TASK
    return static_cast<std::int32_t>(CRecordTask::LiveThreadCount());
#else
    return 0;
#endif
}
}  // namespace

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
    if (m_nLockCount != 0 || LiveRecordThreads() != 0) return S_FALSE;
    return S_OK;
}
