#include "com/Registration.h"

#include <ole2.h>

#include "com/ComRef.h"
#include "com/RegistryView.h"
#include "com/VexmoraIds.h"

// The system registrar's interface (atl.dll), as documented; declared here since no header of ours
// carries it. Outside the anonymous namespace on purpose: with internal linkage the compiler sees that
// nothing in the program implements it and turns every call through it into a pure-virtual call.
struct IVxRegistrar : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR resFileName, LPCOLESTR szID, LPCOLESTR szType) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType) = 0;

protected:
    ~IVxRegistrar() = default;
};

namespace {

const CLSID kClsidRegistrar = {0x44EC053A, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};
const IID kIidRegistrar = {0x44EC053B, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

constexpr UINT kAppScript = 101;
constexpr UINT kClassScript = 103;
constexpr LCID kRegistrationLocale = 2048;  // neutral language, system default sublanguage

// Sets the thread locale for the lifetime of the object.
class CThreadLocale {
public:
    explicit CThreadLocale(LCID lcid) : m_saved(GetThreadLocale()) { SetThreadLocale(lcid); }
    ~CThreadLocale() { SetThreadLocale(m_saved); }
    CThreadLocale(const CThreadLocale&) = delete;
    CThreadLocale& operator=(const CThreadLocale&) = delete;

private:
    LCID m_saved;
};

// COM on this thread for the registrar; a thread already in another apartment keeps it.
class CComScope {
public:
    CComScope() : m_hr(CoInitialize(nullptr)) {}
    ~CComScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    HRESULT m_hr;
};

// A quote in the script's single-quoted strings is written twice.
std::wstring ScriptQuoted(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'\'') out += c;
    }
    return out;
}

HRESULT Keep(HRESULT first, HRESULT next) { return FAILED(first) ? first : next; }

// A registrar with %MODULE% and %APPID% set; %OLEMISC% is added for the class script.
HRESULT CreateRegistrar(const std::wstring& modulePath, CComRef<IVxRegistrar>& registrar) {
    HRESULT hr = CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, kIidRegistrar, registrar.OutVoid());
    if (FAILED(hr)) return hr;
    hr = registrar->AddReplacement(L"MODULE", ScriptQuoted(modulePath).c_str());
    if (SUCCEEDED(hr)) hr = registrar->AddReplacement(L"APPID", kVexmoraAppIdText);
    return hr;
}

HRESULT RegisterTypeLibrary(const std::wstring& modulePath) {
    CComRef<ITypeLib> typeLib;
    // REGKIND_REGISTER would record a "\\?\" path; registering ourselves keeps the plain one.
    HRESULT hr = LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, typeLib.Out());
    if (FAILED(hr)) return hr;
    std::wstring path = modulePath;  // the declaration takes a writable string; it is only read
    return RegisterTypeLib(typeLib.Get(), &path[0], nullptr);
}

HRESULT UnregisterTypeLibrary(const std::wstring& modulePath) {
    CComRef<ITypeLib> typeLib;
    HRESULT hr = LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, typeLib.Out());
    if (FAILED(hr)) return hr;
    TLIBATTR* pAttr = nullptr;
    hr = typeLib->GetLibAttr(&pAttr);
    if (FAILED(hr)) return hr;
    const TLIBATTR attr = *pAttr;
    typeLib->ReleaseTLibAttr(pAttr);
    hr = UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
    // A library that is not registered is the state unregistration wants.
    if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY) hr = S_OK;
    return hr;
}

std::wstring ClassKeyPath() { return L"CLSID\\" + GuidText(CLSID_VexmoraCtrl); }

}  // namespace

HRESULT VexmoraRegisterServer(const std::wstring& modulePath) {
    CThreadLocale locale(kRegistrationLocale);
    CComScope com;
    CComRef<IVxRegistrar> registrar;
    HRESULT hr = CreateRegistrar(modulePath, registrar);
    if (FAILED(hr)) return hr;
    hr = registrar->ResourceRegister(modulePath.c_str(), kAppScript, L"REGISTRY");
    if (FAILED(hr)) return hr;
    hr = registrar->AddReplacement(L"OLEMISC", kVexmoraOleMiscText);
    if (SUCCEEDED(hr)) hr = registrar->ResourceRegister(modulePath.c_str(), kClassScript, L"REGISTRY");
    if (FAILED(hr)) return hr;
    return RegisterTypeLibrary(modulePath);
}

HRESULT VexmoraUnregisterServer(const std::wstring& modulePath) {
    CThreadLocale locale(kRegistrationLocale);
    CComScope com;
    // The module of the other bitness registered on this 64-bit system: the ProgIDs and the AppID (the same
    // for both modules, and shared between the views) and the interface keys stay for it; only this
    // module's class key and its platform's type library entry go.
    if (OtherViewHasKey(ClassKeyPath() + L"\\InprocServer32")) {
        return Keep(DeleteClassesTree(ClassKeyPath()),
                    RemoveTypeLibraryPlatform(LIBID_VexmoraLib, kVexmoraLibMajor, kVexmoraLibMinor));
    }
    CComRef<IVxRegistrar> registrar;
    HRESULT hr = CreateRegistrar(modulePath, registrar);
    if (FAILED(hr)) return hr;
    // Every part is attempted even after a failure, so that as much as possible is removed.
    hr = registrar->AddReplacement(L"OLEMISC", kVexmoraOleMiscText);
    if (SUCCEEDED(hr)) hr = registrar->ResourceUnregister(modulePath.c_str(), kClassScript, L"REGISTRY");
    hr = Keep(hr, UnregisterTypeLibrary(modulePath));
    hr = Keep(hr, registrar->ResourceUnregister(modulePath.c_str(), kAppScript, L"REGISTRY"));
    return hr;
}
