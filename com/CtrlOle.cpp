// The control object as an OLE embedding: IOleObject, IOleControl, IQuickActivate, ISpecifyPropertyPages.
#include "com/VexmoraCtrlObject.h"

#include <cstddef>

// IOleObject

STDMETHODIMP CVexmoraCtrlObject::SetClientSite(IOleClientSite* pClientSite) {
    // A null site is accepted: InPlaceActivate then succeeds without doing anything, and Close has
    // no one to ask for a save.
    m_pClientSite = pClientSite;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetClientSite(IOleClientSite** ppClientSite) {
    if (!ppClientSite) return E_POINTER;
    *ppClientSite = m_pClientSite.Get();
    // The caller owns this reference. With no site set, the answer is a null pointer and still
    // S_OK.
    if (*ppClientSite) (*ppClientSite)->AddRef();
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// Deactivates first, then saves, then announces the close, and drops the advise connections last
// so that the announcement still reaches them.
STDMETHODIMP CVexmoraCtrlObject::Close(DWORD dwSaveOption) {
    InPlaceDeactivate();
    // OLECLOSE_PROMPTSAVE saves without asking the user, and OLECLOSE_NOSAVE leaves the changes
    // unsaved. A failed save does not stop the close.
    if (m_bDirty && m_pClientSite && (dwSaveOption == OLECLOSE_SAVEIFDIRTY || dwSaveOption == OLECLOSE_PROMPTSAVE)) {
        m_pClientSite->SaveObject();
    }
    if (m_pOleAdviseHolder) m_pOleAdviseHolder->SendOnClose();
    // The container's advise sinks refer back to it; drop them so that no cycle outlives the close.
    m_pViewAdviseSink.Reset();
    m_pDataAdviseHolder.Reset();
    m_pOleAdviseHolder.Reset();
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    if (!ppmk) return E_POINTER;
    *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CVexmoraCtrlObject::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::GetClipboardData(DWORD, IDataObject** ppDataObject) {
    if (!ppDataObject) return E_POINTER;
    *ppDataObject = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CVexmoraCtrlObject::DoVerb(LONG iVerb, LPMSG, IOleClientSite* pActiveSite, LONG, HWND,
                                        LPCRECT lprcPosRect) {
    // The caller's site only fills a gap; a site set earlier is never replaced here.
    if (!m_pClientSite && pActiveSite) m_pClientSite = pActiveSite;
    // Stored before the verb runs, because activation falls back on this rectangle when the site
    // reports none.
    if (lprcPosRect) m_rcPos = *lprcPosRect;
    switch (iVerb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            // Invisible at run time: in-place activation is all; the control never takes the user interface.
            return InPlaceActivate(iVerb);
        case OLEIVERB_HIDE: return InPlaceDeactivate();
        case OLEIVERB_DISCARDUNDOSTATE: return S_OK;
        // Positive numbers are verbs of the object's own, and it has none: verb 1 gives
        // OLEOBJ_S_INVALIDVERB, which is a success code. An unhandled standard verb such as
        // OLEIVERB_OPEN (-2) gives E_NOTIMPL.
        default: return iVerb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

STDMETHODIMP CVexmoraCtrlObject::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
    if (!ppEnumOleVerb) return E_POINTER;
    // The verbs are read from the class's registry entries, so the list depends on the control's
    // registration, not on the cases in DoVerb.
    return OleRegEnumVerbs(CLSID_VexmoraCtrl, ppEnumOleVerb);
}

STDMETHODIMP CVexmoraCtrlObject::Update() { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::IsUpToDate() { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::GetUserClassID(CLSID* pClsid) {
    if (!pClsid) return E_POINTER;
    *pClsid = CLSID_VexmoraCtrl;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) {
    if (!pszUserType) return E_POINTER;
    return OleRegGetUserType(CLSID_VexmoraCtrl, dwFormOfType, pszUserType);
}

STDMETHODIMP CVexmoraCtrlObject::SetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    if (dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!psizel) return E_POINTER;
    // Setting the same size again neither marks the control dirty nor notifies the view, so a
    // container that repeats its layout causes no needless save.
    if (psizel->cx != m_sizeExtent.cx || psizel->cy != m_sizeExtent.cy) {
        m_sizeExtent = *psizel;
        SetDirty();
        // The index -1 stands for the whole view.
        if (m_pViewAdviseSink) m_pViewAdviseSink->OnViewChange(DVASPECT_CONTENT, -1);
    }
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    if (!psizel) return E_POINTER;
    if (dwDrawAspect != DVASPECT_CONTENT) return E_FAIL;
    *psizel = m_sizeExtent;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) {
    if (!pdwConnection) return E_POINTER;
    *pdwConnection = 0;
    // The holder is made on the first connection. Until then, and again after Close, Unadvise
    // answers OLE_E_NOCONNECTION.
    if (!m_pOleAdviseHolder) {
        HRESULT hr = CreateOleAdviseHolder(m_pOleAdviseHolder.Out());
        if (FAILED(hr)) return hr;
    }
    return m_pOleAdviseHolder->Advise(pAdvSink, pdwConnection);
}

STDMETHODIMP CVexmoraCtrlObject::Unadvise(DWORD dwConnection) {
    if (!m_pOleAdviseHolder) return OLE_E_NOCONNECTION;
    return m_pOleAdviseHolder->Unadvise(dwConnection);
}

STDMETHODIMP CVexmoraCtrlObject::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
    if (!ppenumAdvise) return E_POINTER;
    *ppenumAdvise = nullptr;
    if (!m_pOleAdviseHolder) return S_OK;  // no connections: an empty enumeration
    return m_pOleAdviseHolder->EnumAdvise(ppenumAdvise);
}

STDMETHODIMP CVexmoraCtrlObject::GetMiscStatus(DWORD, DWORD* pdwStatus) {
    if (!pdwStatus) return E_POINTER;
    *pdwStatus = kVexmoraOleMisc;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// IOleControl

STDMETHODIMP CVexmoraCtrlObject::GetControlInfo(CONTROLINFO* pCI) {
    if (!pCI) return E_POINTER;
    // No mnemonics: no accelerator table.
    pCI->hAccel = nullptr;
    pCI->cAccel = 0;
    pCI->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::OnMnemonic(MSG*) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::OnAmbientPropertyChange(DISPID) { return S_OK; }

// The calls nest: freeze, freeze, unfreeze leaves the count at 1. An unfreeze without a freeze is
// ignored, so the count stays at zero or above.
STDMETHODIMP CVexmoraCtrlObject::FreezeEvents(BOOL bFreeze) {
    // Counted only: events come from the recorder's notifications, which are not held back.
    if (bFreeze) {
        ++m_nFreezeEvents;
    } else if (m_nFreezeEvents > 0) {
        --m_nFreezeEvents;
    }
    return S_OK;
}

// ISpecifyPropertyPages

STDMETHODIMP CVexmoraCtrlObject::GetPages(CAUUID* pPages) {
    if (!pPages) return E_POINTER;
    // Zero pages with S_OK means that there is no property page to show, and the null array leaves
    // the caller nothing to free.
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    return S_OK;
}

// IQuickActivate

STDMETHODIMP CVexmoraCtrlObject::QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl) {
    // Does in one call what a container would otherwise do with SetClientSite, SetAdvise, the
    // event sink's Advise and the status queries. Both size checks come before anything is
    // written.
    if (!pQaContainer || !pQaControl) return E_POINTER;
    // Older containers pass a shorter record; the fields used here are in every version.
    if (pQaContainer->cbSize < offsetof(QACONTAINER, pBindHost) || pQaControl->cbSize < sizeof(QACONTROL)) {
        return E_INVALIDARG;
    }
    // Saved because the clearing below wipes the size the caller filled in. Clearing also leaves
    // every field not set later at zero.
    const ULONG cbControl = pQaControl->cbSize;
    ZeroMemory(pQaControl, sizeof(QACONTROL));
    pQaControl->cbSize = cbControl;

    HRESULT hr = SetClientSite(pQaContainer->pClientSite);
    if (FAILED(hr)) return hr;
    // The result is not checked, so a failed view connection does not stop the activation either.
    if (pQaContainer->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, pQaContainer->pAdviseSink);
    if (pQaContainer->pUnkEventSink) {
        DWORD cookie = 0;
        // A sink we cannot connect is not an activation failure: the cookie stays 0.
        if (SUCCEEDED(m_connectionPoint.Advise(pQaContainer->pUnkEventSink, &cookie))) {
            pQaControl->dwEventCookie = cookie;
        }
    }
    pQaControl->dwMiscStatus = kVexmoraOleMisc;
    // Written straight into the caller's record; its result does not affect the outcome.
    GetViewStatus(&pQaControl->dwViewStatus);
    return S_OK;
}

// Goes through SetExtent, so a new size marks the control dirty and notifies the view here as
// well.
STDMETHODIMP CVexmoraCtrlObject::SetContentExtent(LPSIZEL pSizel) { return SetExtent(DVASPECT_CONTENT, pSizel); }

STDMETHODIMP CVexmoraCtrlObject::GetContentExtent(LPSIZEL pSizel) { return GetExtent(DVASPECT_CONTENT, pSizel); }
