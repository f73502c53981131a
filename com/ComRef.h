// CComRef<T>: owns one COM reference. Release on destruction; Attach/Detach move ownership without
// touching the count.
#pragma once

#include <objbase.h>

template <class T>
class CComRef {
public:
    CComRef() = default;
    CComRef(T* p) : m_p(p) {  // NOLINT: adds a reference, like an assignment from a borrowed pointer
        if (m_p) m_p->AddRef();
    }
    CComRef(const CComRef& other) : CComRef(other.m_p) {}
    CComRef(CComRef&& other) noexcept : m_p(other.Detach()) {}
    ~CComRef() { Reset(); }
    CComRef& operator=(const CComRef& other) {
        if (this == &other) return *this;
        if (other.m_p) other.m_p->AddRef();
        Reset();
        m_p = other.m_p;
        return *this;
    }
    CComRef& operator=(CComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            m_p = other.Detach();
        }
        return *this;
    }

    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    [[nodiscard]] T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    // For out parameters: drops the current reference first.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Asks any interface for this one.
    template <class U>
    HRESULT QueryFrom(U* p, REFIID iid) {
        Reset();
        return p ? p->QueryInterface(iid, OutVoid()) : E_POINTER;
    }

private:
    T* m_p = nullptr;
};
