// The connection point for _IVexmoraCtrlEvents and the enumerator of the container's connection points.
//
// A sink's IDispatch is wrapped in a CDispatchEventSink and handed to the core's event proxy, which keeps
// the sinks and fires the events; the cookie is the proxy's. Apartment thread only.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "com/ComRef.h"
#include "com/ComUnknown.h"
#include "control/EventProxy.h"

// Delivers the core's events to one sink by IDispatch::Invoke (DISPID 1 ProcessBegin, 2 ProcessEnd).
class CDispatchEventSink final : public IVexmoraCtrlEvents {
public:
    explicit CDispatchEventSink(IDispatch* pSink) : m_pSink(pSink) {}
    void ProcessBegin(std::int32_t FileID, BSTR StoragePath) override;
    void ProcessEnd(std::int32_t FileID, BSTR StoragePath) override;

    // The result of the last Invoke.
    HRESULT LastResult() const { return m_hrLast; }

private:
    void Fire(DISPID dispid, std::int32_t FileID, BSTR StoragePath);

    CComRef<IDispatch> m_pSink;  // the host's sink, referenced while connected
    HRESULT m_hrLast = S_OK;
};

// Lives inside the control object and shares its reference count.
class CVexmoraConnectionPoint final : public IConnectionPoint {
public:
    CVexmoraConnectionPoint(IConnectionPointContainer* pContainer, CProxy_IVexmoraCtrlEvents& proxy)
        : m_pContainer(pContainer), m_proxy(proxy) {}
    CVexmoraConnectionPoint(const CVexmoraConnectionPoint&) = delete;
    CVexmoraConnectionPoint& operator=(const CVexmoraConnectionPoint&) = delete;
    virtual ~CVexmoraConnectionPoint() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_pContainer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pContainer->Release(); }

    STDMETHODIMP GetConnectionInterface(IID* pIID) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    STDMETHODIMP Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    STDMETHODIMP Unadvise(DWORD dwCookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

private:
    IConnectionPointContainer* m_pContainer;                         // the control; not referenced (we are part of it)
    CProxy_IVexmoraCtrlEvents& m_proxy;                              // the core's sinks, which it calls
    std::vector<std::pair<DWORD, CComRef<IUnknown>>> m_connections;  // cookie and sink, for EnumConnections
};

// Enumerates a snapshot of the connections; holds a reference on every sink in it.
class CEnumConnections final : public CSingleInterfaceObject<IEnumConnections, IID_IEnumConnections> {
public:
    using List = std::vector<std::pair<DWORD, CComRef<IUnknown>>>;
    // A new enumerator with one reference, or nullptr when out of memory.
    static IEnumConnections* Create(const List& connections, size_t nPos);

    STDMETHODIMP Next(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cConnections) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumConnections** ppEnum) override;

private:
    CEnumConnections(List connections, size_t nPos) : m_list(std::move(connections)), m_nPos(nPos) {}
    ~CEnumConnections() override = default;

    List m_list;
    size_t m_nPos;  // the next connection to hand out
};

// Enumerates the one connection point. Holds a reference on it (and so on the control).
class CEnumConnectionPoints final : public CSingleInterfaceObject<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
public:
    // Returns a new enumerator with one reference, or nullptr when out of memory.
    static IEnumConnectionPoints* Create(IConnectionPoint* pPoint, ULONG nPos);

    STDMETHODIMP Next(ULONG cConnections, LPCONNECTIONPOINT* ppCP, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cConnections) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumConnectionPoints** ppEnum) override;

private:
    CEnumConnectionPoints(IConnectionPoint* pPoint, ULONG nPos) : m_pPoint(pPoint), m_nPos(nPos) {}
    ~CEnumConnectionPoints() override = default;

    CComRef<IConnectionPoint> m_pPoint;
    ULONG m_nPos;  // 0 before the point, 1 after it
};
