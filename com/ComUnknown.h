// IUnknown for the module's objects, in one place: the reference count, the answer of QueryInterface and the
// whole IUnknown of a heap object with one interface. What a count's first or last reference does (delete the
// object, lock the module) stays with each class, since that differs between them.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include "com/VexmoraModule.h"

// A client may AddRef and Release from any thread, whatever the object's apartment: every count is interlocked.
// Each call returns the new count.
class CRefCount {
public:
    explicit CRefCount(LONG n) : m_n(n) {}
    CRefCount(const CRefCount&) = delete;
    CRefCount& operator=(const CRefCount&) = delete;

    ULONG Increment() { return static_cast<ULONG>(InterlockedIncrement(&m_n)); }
    ULONG Decrement() { return static_cast<ULONG>(InterlockedDecrement(&m_n)); }
    void Set(LONG n) { InterlockedExchange(&m_n, n); }

private:
    volatile LONG m_n;
};

// The end of every QueryInterface: hands out p (the interface found, or nullptr) with a reference on it.
inline HRESULT AnswerQuery(IUnknown* p, void** ppv) {
    *ppv = p;
    if (!p) return E_NOINTERFACE;
    p->AddRef();
    return S_OK;
}

// QueryInterface of an object offering one interface: self for IUnknown and iid, nothing else.
template <class Itf>
HRESULT QueryOneInterface(Itf* self, REFIID iid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    return AnswerQuery(IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid) ? self : nullptr, ppv);
}

// The IUnknown of a heap object offering one interface Itf (asked for by kIid). It starts with its creator's
// reference and deletes itself on its last Release. It keeps the module loaded while it lives: a client may
// hold it after every other object has gone, and its code is the module's.
template <class Itf, const IID& kIid>
class CSingleInterfaceObject : public Itf {
public:
    CSingleInterfaceObject(const CSingleInterfaceObject&) = delete;
    CSingleInterfaceObject& operator=(const CSingleInterfaceObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) final { return QueryOneInterface<Itf>(this, kIid, riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() final { return m_refs.Increment(); }
    STDMETHODIMP_(ULONG) Release() final {
        const ULONG n = m_refs.Decrement();
        if (n == 0) delete this;
        return n;
    }

protected:
    CSingleInterfaceObject() { CVexmoraModule::Get().Lock(); }
    virtual ~CSingleInterfaceObject() { CVexmoraModule::Get().Unlock(); }

private:
    CRefCount m_refs{1};
};
