#include "com/ClassFactory.h"

#include "com/VexmoraCtrlObject.h"
#include "com/VexmoraModule.h"

CVexmoraClassFactory& CVexmoraClassFactory::Get() {
    static CVexmoraClassFactory s_factory;
    return s_factory;
}

STDMETHODIMP CVexmoraClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVexmoraClassFactory::AddRef() {
    LONG n = InterlockedIncrement(&m_nRefCount);
    if (n == 2) CVexmoraModule::Get().Lock();  // the first client reference
    return static_cast<ULONG>(n);
}

STDMETHODIMP_(ULONG) CVexmoraClassFactory::Release() {
    LONG n = InterlockedDecrement(&m_nRefCount);
    if (n == 1) CVexmoraModule::Get().Unlock();  // the last client reference went
    return static_cast<ULONG>(n);
}

STDMETHODIMP CVexmoraClassFactory::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) {
    return CVexmoraCtrlObject::Create(pOuter, riid, ppv);
}

STDMETHODIMP CVexmoraClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        CVexmoraModule::Get().Lock();
    else
        CVexmoraModule::Get().Unlock();
    return S_OK;
}
