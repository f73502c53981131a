// Drawing for containers in design mode (the control is invisible at run time): IViewObjectEx.
#include "com/VexmoraCtrlObject.h"

#include <cwchar>

// Serves both Draw, on the container's device context, and GetData, on a metafile. The context
// belongs to the caller, so clip region and text alignment are put back before returning.
void CVexmoraCtrlObject::DrawDesign(HDC hdc, const RECT& bounds) const {
    // The container's own clip region is kept and put back afterwards.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 for a region, 0 for none and -1 for an error; only with 1 does saved
    // hold something worth restoring.
    const bool hadClip = saved && GetClipRgn(hdc, saved) == 1;
    HRGN clip = CreateRectRgnIndirect(&bounds);
    // SelectClipRgn works with a copy of the region, which is why both handles can and must be
    // deleted at the end.
    if (clip) SelectClipRgn(hdc, clip);
    Rectangle(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    static const wchar_t kText[] = L"ATL 8.0 : VexmoraCtrl";
    // With this alignment the point given to TextOutW is the middle of the text's baseline. Bounds
    // of 0, 0, 200, 100 put it at (100, 50). The text comes after Rectangle, whose fill would
    // cover it.
    const UINT oldAlign = SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
    TextOutW(hdc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kText,
             static_cast<int>(std::wcslen(kText)));
    if (oldAlign != GDI_ERROR) SetTextAlign(hdc, oldAlign);
    // A null region removes clipping altogether, which is the earlier state when there was no clip
    // region.
    SelectClipRgn(hdc, hadClip ? saved : nullptr);
    if (clip) DeleteObject(clip);
    if (saved) DeleteObject(saved);
}

STDMETHODIMP CVexmoraCtrlObject::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                                      LPCRECTL lprcBounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!hdcDraw) return E_INVALIDARG;
    RECT bounds;
    // Bounds from the container take precedence; m_rcPos is used only while the control is
    // in-place active with a windowless site. Otherwise there is nowhere to draw and the call
    // fails.
    if (lprcBounds) {
        bounds = {lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
    } else if (m_bInPlaceActive && m_pWindowlessSite) {
        bounds = m_rcPos;  // a windowless control draws at its position when the container gives no bounds
    } else {
        return E_INVALIDARG;
    }
    DrawDesign(hdcDraw, bounds);
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** ppColorSet) {
    if (ppColorSet) *ppColorSet = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CVexmoraCtrlObject::Freeze(DWORD, LONG, void*, DWORD* pdwFreeze) {
    if (pdwFreeze) *pdwFreeze = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CVexmoraCtrlObject::Unfreeze(DWORD) { return E_NOTIMPL; }

// There is room for one sink: a second call replaces the first registration, and a null sink ends
// it.
STDMETHODIMP CVexmoraCtrlObject::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) {
    m_pViewAdviseSink = pAdvSink;
    m_dwViewAdviseAspects = aspects;
    m_dwViewAdviseFlags = advf;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) {
    if (pAspects) *pAspects = m_dwViewAdviseAspects;
    if (pAdvf) *pAdvf = m_dwViewAdviseFlags;
    if (ppAdvSink) {
        *ppAdvSink = m_pViewAdviseSink.Get();
        // The caller receives a reference of its own and has to release it; with no sink set it
        // gets null and still S_OK.
        if (*ppAdvSink) (*ppAdvSink)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*, LPSIZEL lpsizel) {
    // Goes to the two-argument overload, so both interfaces report the same extent; index and
    // target device play no part.
    return GetExtent(dwDrawAspect, lpsizel);
}

STDMETHODIMP CVexmoraCtrlObject::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::GetViewStatus(DWORD* pdwStatus) {
    if (!pdwStatus) return E_POINTER;
    *pdwStatus = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;  // the frame rectangle fills the bounds
    return S_OK;
}

// PtInRect leaves out the right and bottom edges: in bounds of 0, 0, 100, 50 the point (99, 49) is
// a hit and (100, 50) is outside.
STDMETHODIMP CVexmoraCtrlObject::QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG,
                                               DWORD* pHitResult) {
    if (!pRectBounds || !pHitResult) return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT) return E_FAIL;
    *pHitResult = PtInRect(pRectBounds, ptlLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG,
                                              DWORD* pHitResult) {
    if (!pRectBounds || !pRectLoc || !pHitResult) return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT) return E_FAIL;
    // Required by IntersectRect but not used further. Rectangles that merely share an edge, or an
    // empty one, do not intersect and count as outside.
    RECT overlap;
    *pHitResult = IntersectRect(&overlap, pRectBounds, pRectLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetNaturalExtent(DWORD dwAspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* pExtentInfo,
                                                  LPSIZEL pSizel) {
    if (!pExtentInfo || !pSizel) return E_POINTER;
    // Only the content-size question is answered. DVEXTENT_INTEGRAL, where the container proposes
    // a size to adjust, gets E_NOTIMPL.
    if (dwAspect != DVASPECT_CONTENT || pExtentInfo->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
    *pSizel = m_sizeExtent;
    return S_OK;
}
