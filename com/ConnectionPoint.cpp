#include "com/ConnectionPoint.h"

#include <memory>
#include <new>

#include <olectl.h>

#include "com/VexmoraIds.h"

void CDispatchEventSink::ProcessBegin(std::int32_t FileID, BSTR StoragePath) { Fire(1, FileID, StoragePath); }

void CDispatchEventSink::ProcessEnd(std::int32_t FileID, BSTR StoragePath) { Fire(2, FileID, StoragePath); }

void CDispatchEventSink::Fire(DISPID dispid, std::int32_t FileID, BSTR StoragePath) {
    // Automation takes the arguments last first.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = StoragePath ? SysAllocStringLen(StoragePath, SysStringLen(StoragePath)) : nullptr;
    args[1].vt = VT_I4;
    args[1].lVal = FileID;
    DISPPARAMS params = {args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    // Keeps the sink alive even if it disconnects itself inside the call.
    CComRef<IDispatch> sink = m_pSink;
    m_hrLast = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                            nullptr);
    VariantClear(&result);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
}

STDMETHODIMP CVexmoraConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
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
    if (FAILED(pUnkSink->QueryInterface(DIID__IVexmoraCtrlEvents, sink.OutVoid())) || !sink)
        return CONNECT_E_CANNOTCONNECT;
    try {
        std::uint32_t cookie = 0;
        if (m_proxy.Advise(std::make_shared<CDispatchEventSink>(sink.Get()), &cookie) != 0)
            return CONNECT_E_ADVISELIMIT;
        *pdwCookie = cookie;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CVexmoraConnectionPoint::Unadvise(DWORD dwCookie) {
    return m_proxy.Unadvise(dwCookie) == 0 ? S_OK : CONNECT_E_NOCONNECTION;
}

STDMETHODIMP CVexmoraConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return E_NOTIMPL;  // the sinks are kept by the core, which does not list them
}

IEnumConnectionPoints* CEnumConnectionPoints::Create(IConnectionPoint* pPoint, ULONG nPos) {
    return new (std::nothrow) CEnumConnectionPoints(pPoint, nPos);
}

STDMETHODIMP CEnumConnectionPoints::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumConnectionPoints)) {
        *ppv = static_cast<IEnumConnectionPoints*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumConnectionPoints::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_nRefCount));
}

STDMETHODIMP_(ULONG) CEnumConnectionPoints::Release() {
    LONG n = InterlockedDecrement(&m_nRefCount);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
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
