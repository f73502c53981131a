/*
 * Hands out the control's one class factory, a static object whose count starts at 1 for the
 * module itself. The step from 1 to 2 locks the module and the step back to 1 unlocks it, so
 * further client references add no locks. Object creation passes straight to the control.
 */
#include "com/ClassFactory.h"

#include "com/VexmoraCtrlObject.h"
#include "com/VexmoraModule.h"

CVexmoraClassFactory& CVexmoraClassFactory::Get() {
    static CVexmoraClassFactory s_factory;
    return s_factory;
}

STDMETHODIMP CVexmoraClassFactory::QueryInterface(REFIID riid, void** ppv) {
    return QueryOneInterface<IClassFactory>(this, IID_IClassFactory, riid, ppv);
}

STDMETHODIMP_(ULONG) CVexmoraClassFactory::AddRef() {
    const ULONG n = m_refs.Increment();
    if (n == 2) CVexmoraModule::Get().Lock();  // the first client reference
    return n;
}

STDMETHODIMP_(ULONG) CVexmoraClassFactory::Release() {
    const ULONG n = m_refs.Decrement();
    if (n == 1) CVexmoraModule::Get().Unlock();  // the last client reference went
    return n;
}

STDMETHODIMP CVexmoraClassFactory::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) {
    return CVexmoraCtrlObject::Create(pOuter, riid, ppv);
}

STDMETHODIMP CVexmoraClassFactory::LockServer(BOOL fLock) {
    // Each TRUE needs its own FALSE: these locks come on top of the one AddRef takes.
    if (fLock) {
        CVexmoraModule::Get().Lock();
    } else {
        CVexmoraModule::Get().Unlock();
    }
    return S_OK;
}
