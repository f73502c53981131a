// CVexmoraClassFactory: the cached class factory of the control, one per process. Its memory is the
// module's; references held by clients keep the module loaded (the module's own reference does not).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com/ComUnknown.h"

class CVexmoraClassFactory final : public IClassFactory {
public:
    // The process's one factory, created on first use.
    static CVexmoraClassFactory& Get();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

private:
    CVexmoraClassFactory() = default;
    ~CVexmoraClassFactory() = default;

    CRefCount m_refs{1};  // 1 is the module's own reference
};
