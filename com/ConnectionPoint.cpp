/*
 * Connects a host's event sink to the core's event proxy and lets the host list its connections.
 * Advise wraps the sink's IDispatch for the proxy and keeps the sink's IUnknown beside the proxy's
 * cookie; a fired event then reaches the wrapper, which turns it into an Invoke call. Unadvise
 * goes through the proxy first and then drops the listed entry. The enumerators keep a position of
 * their own, and the one over connections works on a copied list, so later connects and
 * disconnects do not disturb it.
 */
#include "com/ConnectionPoint.h"

#include <memory>
#include <new>

#include <olectl.h>

#include "com/VexmoraIds.h"

void CDispatchEventSink::ProcessBegin(std::int32_t FileID, BSTR StoragePath) { Fire(1, FileID, StoragePath); }

void CDispatchEventSink::ProcessEnd(std::int32_t FileID, BSTR StoragePath) { Fire(2, FileID, StoragePath); }

// Shared by both events. For FileID 7 and path "a", args[1] holds 7 and args[0] a copy of "a".
void CDispatchEventSink::Fire(DISPID dispid, std::int32_t FileID, BSTR StoragePath) {
    // Automation takes the arguments last first.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BSTR;
    // The variant owns this copy and VariantClear frees it below, while the caller keeps its own
    // string. Copying by length keeps embedded null characters.
    args[0].bstrVal = StoragePath ? SysAllocStringLen(StoragePath, SysStringLen(StoragePath)) : nullptr;
    args[1].vt = VT_I4;
    args[1].lVal = FileID;
    DISPPARAMS params = {args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    // Keeps the sink alive even if it disconnects itself inside the call.
    CComRef<IDispatch> sink = m_pSink;
    m_hrLast = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
}

// Answers for IConnectionPoint and IUnknown only; the control's other interfaces are reached
// through GetConnectionPointContainer, although both share one reference count.
STDMETHODIMP CVexmoraConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    return QueryOneInterface<IConnectionPoint>(this, IID_IConnectionPoint, riid, ppv);
}

STDMETHODIMP CVexmoraConnectionPoint::GetConnectionInterface(IID* pIID) {
    if (!pIID) return E_POINTER;
    *pIID = DIID__IVexmoraCtrlEvents;
    return S_OK;
}

STDMETHODIMP CVexmoraConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    *ppCPC = m_pContainer;
    m_pContainer->AddRef();
    return S_OK;
}

STDMETHODIMP CVexmoraConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    CComRef<IDispatch> sink;
    // The sink must answer for the event interface's own id; offering plain IDispatch is not
    // enough.
    if (FAILED(pUnkSink->QueryInterface(DIID__IVexmoraCtrlEvents, sink.OutVoid())) || !sink) {
        return CONNECT_E_CANNOTCONNECT;
    }
    try {
        std::uint32_t cookie = 0;
        // Room first, so that a connection the proxy accepted is always listed.
        m_connections.reserve(m_connections.size() + 1);
        if (m_proxy.Advise(std::make_shared<CDispatchEventSink>(sink.Get()), &cookie) != 0) {
            return CONNECT_E_ADVISELIMIT;
        }
        // The reserve above leaves room for this entry, so the vector does not reallocate here,
        // after the proxy has already taken the sink.
        m_connections.emplace_back(cookie, CComRef<IUnknown>(pUnkSink));
        *pdwCookie = cookie;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CVexmoraConnectionPoint::Unadvise(DWORD dwCookie) {
    // The proxy decides whether the cookie is known; when it refuses, the list stays untouched.
    if (m_proxy.Unadvise(dwCookie) != 0) return CONNECT_E_NOCONNECTION;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->first == dwCookie) {
            CComRef<IUnknown> sink = std::move(it->second);  // released after the list is consistent
            m_connections.erase(it);
            break;
        }
    }
    return S_OK;
}

STDMETHODIMP CVexmoraConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    try {
        *ppEnum = CEnumConnections::Create(m_connections, 0);
    } catch (const std::bad_alloc&) {
        *ppEnum = nullptr;
    }
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// The nothrow form covers only the enumerator's own memory. Copying the list can still throw
// bad_alloc, which EnumConnections and Clone both catch.
IEnumConnections* CEnumConnections::Create(const List& connections, size_t nPos) {
    return new (std::nothrow) CEnumConnections(connections, nPos);
}

STDMETHODIMP CEnumConnections::Next(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) {
    if (!rgcd) return E_POINTER;
    // The count may be left out only when exactly one item is asked for, since the return value
    // then tells the whole result.
    if (cConnections != 1 && !pcFetched) return E_POINTER;
    ULONG fetched = 0;
    while (fetched < cConnections && m_nPos < m_list.size()) {
        rgcd[fetched].pUnk = m_list[m_nPos].second.Get();
        // The caller receives a reference of its own and must release it; the snapshot keeps its
        // reference.
        rgcd[fetched].pUnk->AddRef();
        rgcd[fetched].dwCookie = m_list[m_nPos].first;
        ++fetched;
        ++m_nPos;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cConnections ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumConnections::Skip(ULONG cConnections) {
    const size_t left = m_list.size() - m_nPos;
    // Clamped so that m_nPos never passes the end. With 3 entries at position 2, Skip(5) moves by
    // 1 and returns S_FALSE.
    const size_t n = cConnections < left ? cConnections : left;
    m_nPos += n;
    return n == cConnections ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumConnections::Reset() {
    m_nPos = 0;
    return S_OK;
}

STDMETHODIMP CEnumConnections::Clone(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    try {
        *ppEnum = Create(m_list, m_nPos);
    } catch (const std::bad_alloc&) {
        *ppEnum = nullptr;
    }
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

IEnumConnectionPoints* CEnumConnectionPoints::Create(IConnectionPoint* pPoint, ULONG nPos) {
    return new (std::nothrow) CEnumConnectionPoints(pPoint, nPos);
}

STDMETHODIMP CEnumConnectionPoints::Next(ULONG cConnections, LPCONNECTIONPOINT* ppCP, ULONG* pcFetched) {
    if (!ppCP) return E_POINTER;
    if (cConnections != 1 && !pcFetched) return E_POINTER;
    ULONG fetched = 0;
    if (cConnections > 0 && m_nPos == 0) {
        ppCP[0] = m_pPoint.Get();
        ppCP[0]->AddRef();
        m_nPos = 1;
        fetched = 1;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cConnections ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumConnectionPoints::Skip(ULONG cConnections) {
    if (cConnections == 0) return S_OK;
    // Only a skip of exactly one from the start succeeds. Skip(2) from the start also ends after
    // the point, but returns S_FALSE.
    bool skipped = m_nPos == 0 && cConnections == 1;
    m_nPos = 1;
    return skipped ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumConnectionPoints::Reset() {
    m_nPos = 0;
    return S_OK;
}

STDMETHODIMP CEnumConnectionPoints::Clone(IEnumConnectionPoints** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = Create(m_pPoint.Get(), m_nPos);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}
