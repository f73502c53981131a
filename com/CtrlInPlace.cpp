// In-place activation of the control: windowless when the site allows it. The control has no window of
// its own (it is invisible at run time), so GetWindow always fails.
#include "com/VexmoraCtrlObject.h"

HRESULT CVexmoraCtrlObject::InPlaceActivate(LONG) {
    if (m_bInPlaceActive) return S_OK;
    if (!m_pClientSite) return S_OK;  // nothing to activate in

    CComRef<IOleInPlaceSite> site;
    HRESULT hr = site.QueryFrom(m_pClientSite.Get(), IID_IOleInPlaceSite);
    if (FAILED(hr) || !site) return E_FAIL;
    if (site->CanInPlaceActivate() != S_OK) return E_FAIL;

    CComRef<IOleInPlaceSiteWindowless> windowless;
    if (SUCCEEDED(windowless.QueryFrom(m_pClientSite.Get(), IID_IOleInPlaceSiteWindowless)) && windowless &&
        windowless->CanWindowlessActivate() == S_OK) {
        BOOL noRedraw = FALSE;
        hr = windowless->OnInPlaceActivateEx(&noRedraw, ACTIVATE_WINDOWLESS);
    } else {
        windowless.Reset();
        hr = site->OnInPlaceActivate();
    }
    if (FAILED(hr)) return hr;
    m_pInPlaceSite = site;
    m_pWindowlessSite = windowless;
    m_bInPlaceActive = true;

    // The position the container gives us; the frame and document windows are not needed.
    CComRef<IOleInPlaceFrame> frame;
    CComRef<IOleInPlaceUIWindow> doc;
    RECT rcPos = m_rcPos;
    RECT rcClip = m_rcPos;
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof(frameInfo);
    if (SUCCEEDED(site->GetWindowContext(frame.Out(), doc.Out(), &rcPos, &rcClip, &frameInfo))) m_rcPos = rcPos;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetWindow(HWND* phwnd) {
    if (!phwnd) return E_POINTER;
    *phwnd = nullptr;
    return E_FAIL;
}

STDMETHODIMP CVexmoraCtrlObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::InPlaceDeactivate() {
    if (!m_bInPlaceActive) return S_OK;
    m_bInPlaceActive = false;
    CComRef<IOleInPlaceSite> site = m_pInPlaceSite;
    CComRef<IOleInPlaceSiteWindowless> windowless = m_pWindowlessSite;
    m_pInPlaceSite.Reset();
    m_pWindowlessSite.Reset();
    if (windowless)
        windowless->OnInPlaceDeactivateEx(TRUE);
    else if (site)
        site->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::UIDeactivate() { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::SetObjectRects(LPCRECT lprcPosRect, LPCRECT) {
    if (!lprcPosRect) return E_POINTER;
    m_rcPos = *lprcPosRect;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::ReactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* plResult) {
    if (plResult) *plResult = 0;
    return S_FALSE;  // nothing handled: the container does its default
}

STDMETHODIMP CVexmoraCtrlObject::GetDropTarget(IDropTarget** ppDropTarget) {
    if (!ppDropTarget) return E_POINTER;
    *ppDropTarget = nullptr;
    return E_NOTIMPL;
}

// IOleInPlaceActiveObject

STDMETHODIMP CVexmoraCtrlObject::TranslateAccelerator(LPMSG) { return S_FALSE; }

STDMETHODIMP CVexmoraCtrlObject::OnFrameWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::OnDocWindowActivate(BOOL) { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::EnableModeless(BOOL) { return S_OK; }
