// CVexmoraCtrlObject: the COM object of the control. It owns one recorder core (CVexmoraCtrl) and routes
// IVexmoraCtrl to it; the other interfaces make it an invisible ActiveX control that containers can embed,
// persist (the extent only) and draw in design mode. Apartment-threaded: every call on the creating thread.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <mutex>

#include "com/ComRef.h"
#include "com/ComUnknown.h"
#include "com/ConnectionPoint.h"
#include "com/VexmoraIds.h"
#include "control/VexmoraCtrl.h"

// The fourteen bases each carry their own IUnknown part, yet one override of QueryInterface,
// AddRef and Release fills the slots in all their vtables. Methods inherited along two paths, such
// as GetClassID or GetWindow, are merged in the same way, so a change to one answers for both
// interfaces.
class CVexmoraCtrlObject final : public IVexmoraCtrl,
                                 public IViewObjectEx,
                                 public IOleInPlaceObjectWindowless,
                                 public IOleInPlaceActiveObject,
                                 public IOleControl,
                                 public IOleObject,
                                 public IPersistStreamInit,
                                 public ISupportErrorInfo,
                                 public IConnectionPointContainer,
                                 public ISpecifyPropertyPages,
                                 public IQuickActivate,
                                 public IPersistStorage,
                                 public IDataObject,
                                 public IProvideClassInfo2 {
public:
    // The class factory's CreateInstance: construct, FinalConstruct (a failure is returned), then
    // QueryInterface (a failure destroys the object).
    static HRESULT Create(IUnknown* pOuter, REFIID riid, void** ppv);

    // A copy would have its own count while sharing the sites and the window handle, so two
    // objects would tear down the same activation.
    CVexmoraCtrlObject(const CVexmoraCtrlObject&) = delete;
    CVexmoraCtrlObject& operator=(const CVexmoraCtrlObject&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The returned count is for diagnostics only. After a call that gives up the last reference,
    // the caller must not touch the object.
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch, answered from the type library.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    // By the rules of IDispatch the arguments stand in pDispParams in reverse order, the last
    // parameter first.
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IVexmoraCtrl: forwarded to the core; always S_OK, the outcome in the last parameter.
    STDMETHODIMP Begin(LONG* pRetVal) override;
    // As the HRESULT does not show a failure here, callers have to test *pRetVal.
    STDMETHODIMP Stop(LONG* pRetVal) override;
    STDMETHODIMP BeginStream(LONG StreamID, LONG* pRetVal) override;
    STDMETHODIMP StopStream(LONG StreamID, LONG* pRetVal) override;
    STDMETHODIMP SetVideoParam(LONG StreamID, unsigned char* VideoParam, LONG ParamLength, LONG* pRetVal) override;
    STDMETHODIMP SetAudioParam(LONG StreamID, unsigned char* AudioParam, LONG ParamLength, LONG* pRetVal) override;
    STDMETHODIMP AddVideoFrame(LONG StreamID, unsigned char* pFrame, LONG FrameLength, unsigned char* pExtra,
                               LONG ExtraLength, LONG* pRetVal) override;
    STDMETHODIMP AddAudioFrame(LONG StreamID, unsigned char* pFrame, LONG FrameLength, unsigned char* pExtra,
                               LONG ExtraLength, LONG* pRetVal) override;
    STDMETHODIMP BeginFile(LONG StreamID, BSTR StoragePath, LONG PreRecordSeconds, LONG DurationSeconds,
                           LONG MaxSecondsPerFile, LONG* pFileID) override;
    STDMETHODIMP StopFile(LONG FileID, LONG* pRetVal) override;
    // FileIDList is a bare pointer: only count tells how many LONGs may be read, so the caller
    // must keep the two in step.
    STDMETHODIMP StopMultiFile(LONG* FileIDList, int count, LONG* pRetVal) override;
    STDMETHODIMP ExistFileStatus(LONG FileID, LONG* pRetVal) override;
    STDMETHODIMP StopWithOutWait(LONG* pRetVal) override;
    // BeginFile's parameters plus StreamType; the file id again comes back through the last
    // parameter.
    STDMETHODIMP BeginFileEx(LONG StreamID, BSTR StoragePath, LONG PreRecordSeconds, LONG DurationSeconds,
                             LONG MaxSecondsPerFile, LONG StreamType, LONG* pFileID) override;

    // IViewObject, IViewObject2, IViewObjectEx (CtrlView.cpp)
    STDMETHODIMP Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                      HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                      BOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR dwContinue), ULONG_PTR dwContinue) override;
    STDMETHODIMP GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                             LOGPALETTE** ppColorSet) override;
    STDMETHODIMP Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) override;
    STDMETHODIMP Unfreeze(DWORD dwFreeze) override;
    // There is one view sink, not a list: a new call replaces the sink before it, and null ends
    // the connection.
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override;
    STDMETHODIMP GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override;
    // The extent as IViewObject2 asks for it. IOleObject has a GetExtent of its own with two
    // parameters, so the parameter list alone tells the overloads apart.
    STDMETHODIMP GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) override;
    STDMETHODIMP GetRect(DWORD dwAspect, LPRECTL pRect) override;
    STDMETHODIMP GetViewStatus(DWORD* pdwStatus) override;
    // A windowless control has no HWND for the system to hit-test, so the container asks here. The
    // verdict is a HITRESULT in *pHitResult; the return value only tells whether the question was
    // answered.
    STDMETHODIMP QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG lCloseHint,
                               DWORD* pHitResult) override;
    STDMETHODIMP QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG lCloseHint,
                              DWORD* pHitResult) override;
    STDMETHODIMP GetNaturalExtent(DWORD dwAspect, LONG lindex, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                                  DVEXTENTINFO* pExtentInfo, LPSIZEL pSizel) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless, IOleInPlaceActiveObject (CtrlInPlace.cpp)
    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;
    STDMETHODIMP InPlaceDeactivate() override;
    // Gives up the user interface only; the control stays in-place active until InPlaceDeactivate.
    STDMETHODIMP UIDeactivate() override;
    // Both rectangles are in client coordinates of the container's window, the same system as
    // m_rcPos.
    STDMETHODIMP SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
    STDMETHODIMP ReactivateAndUndo() override;
    // Messages of a windowless activation arrive here from the site, while those of a windowed one
    // reach WindowProc. S_FALSE means not handled and lets the container do the default
    // processing.
    STDMETHODIMP OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) override;
    STDMETHODIMP GetDropTarget(IDropTarget** ppDropTarget) override;
    // windows.h makes this name a macro for the A or W form, so it must be included before the
    // interface headers and with the same UNICODE setting in each source file.
    STDMETHODIMP TranslateAccelerator(LPMSG lpmsg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL fActivate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL fActivate) override;
    STDMETHODIMP ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override;
    STDMETHODIMP EnableModeless(BOOL fEnable) override;

    // IOleControl (CtrlOle.cpp)
    STDMETHODIMP GetControlInfo(CONTROLINFO* pCI) override;
    STDMETHODIMP OnMnemonic(MSG* pMsg) override;
    // DISPID_UNKNOWN stands for several properties at once, so it has to be treated as if any of
    // them had changed.
    STDMETHODIMP OnAmbientPropertyChange(DISPID dispID) override;
    STDMETHODIMP FreezeEvents(BOOL bFreeze) override;

    // IOleObject (CtrlOle.cpp)
    STDMETHODIMP SetClientSite(IOleClientSite* pClientSite) override;
    STDMETHODIMP GetClientSite(IOleClientSite** ppClientSite) override;
    STDMETHODIMP SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
    STDMETHODIMP Close(DWORD dwSaveOption) override;
    STDMETHODIMP SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) override;
    STDMETHODIMP GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
    STDMETHODIMP InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) override;
    STDMETHODIMP GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) override;
    STDMETHODIMP DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                        LPCRECT lprcPosRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* pClsid) override;
    // The string is allocated with the COM task allocator and the caller frees it.
    STDMETHODIMP GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
    STDMETHODIMP SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHODIMP GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    // The cookie is valid for Unadvise only; DAdvise and the connection point hand out numbers of
    // their own.
    STDMETHODIMP Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    STDMETHODIMP Unadvise(DWORD dwConnection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** ppenumAdvise) override;
    // The bits are kVexmoraOleMisc, 0x20591, which is 132497 in decimal, the number in
    // kVexmoraOleMiscText; change both together.
    STDMETHODIMP GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* pLogpal) override;

    // IPersist, IPersistStreamInit, IPersistStorage (CtrlPersist.cpp)
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    // The answer is an HRESULT, not a BOOL: S_OK means changed and S_FALSE unchanged, so
    // SUCCEEDED() is true for both.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM pStm) override;
    STDMETHODIMP Save(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pCbSize) override;
    // A container calls either InitNew or Load on a new object, not both.
    // OLEMISC_SETCLIENTSITEFIRST asks it to call SetClientSite before that.
    STDMETHODIMP InitNew() override;
    STDMETHODIMP InitNew(IStorage* pStg) override;
    STDMETHODIMP Load(IStorage* pStg) override;
    STDMETHODIMP Save(IStorage* pStgSave, BOOL fSameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage* pStgNew) override;
    // No field of this class keeps an IStorage between calls.
    STDMETHODIMP HandsOffStorage() override;

    // ISupportErrorInfo
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // ISpecifyPropertyPages, IQuickActivate (CtrlOle.cpp)
    STDMETHODIMP GetPages(CAUUID* pPages) override;
    // Does in one call what a container otherwise does in many: it passes the site and sinks in,
    // and takes the status bits and cookies back.
    STDMETHODIMP QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl) override;
    STDMETHODIMP SetContentExtent(LPSIZEL pSizel) override;
    STDMETHODIMP GetContentExtent(LPSIZEL pSizel) override;

    // IDataObject (CtrlPersist.cpp)
    STDMETHODIMP GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
    STDMETHODIMP GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
    STDMETHODIMP QueryGetData(FORMATETC* pformatetc) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
    // With fRelease TRUE a successful call takes over the medium and must release it; otherwise
    // the caller keeps it.
    STDMETHODIMP SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
    STDMETHODIMP EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
    STDMETHODIMP DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    STDMETHODIMP DUnadvise(DWORD dwConnection) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA** ppenumAdvise) override;

    // IProvideClassInfo, IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** ppTI) override;
    // Hosts use this to learn the IID of the default event interface, which they then pass to
    // FindConnectionPoint.
    STDMETHODIMP GetGUID(DWORD dwGuidKind, GUID* pGUID) override;

    // DllMain, process detach: the window class goes with the module (its procedure lives here).
    static void UnregisterWindowClass(HINSTANCE hInstance);

private:
    CVexmoraCtrlObject();
    // Private, so that no client can delete the object or put it on the stack. Its end need not
    // free the DLL: CanUnloadNow also waits for live record threads.
    ~CVexmoraCtrlObject();

    // COM compares objects by their IUnknown pointer, so the same base must be used each time. A
    // direct cast from this would be ambiguous, with so many bases deriving from IUnknown.
    IUnknown* Identity() { return static_cast<IVexmoraCtrl*>(this); }
    HRESULT TypeInfo(CComRef<ITypeInfo>& info);  // IVexmoraCtrl's description, loaded on first use
    HRESULT InPlaceActivate(LONG iVerb);
    // The window of a windowed activation (a site that cannot host windowless controls).
    bool CreateControlWindow(HWND hwndParent);
    void DestroyControlWindow();
    // Static because Windows calls it without a this pointer; the object has to be found from
    // hwnd.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void DrawDesign(HDC hdc, const RECT& bounds) const;  // the design-time picture
    void SetDirty() { m_bDirty = true; }

    // Declared first so that it is destroyed last, after everything that may still refer to it.
    CVexmoraCtrl m_core;                        // the recorder; its event proxy holds the sinks
    // Because it shares our count, a client holding only the connection point keeps the whole
    // control alive.
    CVexmoraConnectionPoint m_connectionPoint;  // the one connection point, sharing our count
    CRefCount m_refs{0};                        // 1 from Create on; see Release for its end

    std::mutex m_typeInfoLock;       // guards the first load of m_pTypeInfo
    CComRef<ITypeInfo> m_pTypeInfo;  // IVexmoraCtrl's description, loaded on first use

    // The site and the control usually hold each other; the container breaks the cycle with
    // SetClientSite(nullptr).
    CComRef<IOleClientSite> m_pClientSite;
    CComRef<IOleAdviseHolder> m_pOleAdviseHolder;
    CComRef<IDataAdviseHolder> m_pDataAdviseHolder;
    CComRef<IAdviseSink> m_pViewAdviseSink;
    // The aspects and flags given to SetAdvise, kept because GetAdvise has to return them.
    DWORD m_dwViewAdviseAspects = 0;
    DWORD m_dwViewAdviseFlags = 0;

    // The activation fields change together: windowless means m_pWindowlessSite is set and m_hWnd
    // null, windowed the reverse, and inactive leaves both null.
    CComRef<IOleInPlaceSite> m_pInPlaceSite;               // while in-place active
    CComRef<IOleInPlaceSiteWindowless> m_pWindowlessSite;  // while active windowless
    bool m_bInPlaceActive = false;
    HWND m_hWnd = nullptr;        // own child window, only while active windowed
    RECT m_rcPos = {0, 0, 0, 0};  // position in the container, from the site

    // HIMETRIC is 0.01 mm, 2540 to the inch: the initial 5080 is 2 inches, or 192 pixels at 96
    // DPI.
    SIZEL m_sizeExtent = {kVexmoraInitialExtent, kVexmoraInitialExtent};  // HIMETRIC, persisted as _cx, _cy
    bool m_bDirty = false;
    // A count rather than a flag, as containers may nest FreezeEvents; each TRUE needs its FALSE.
    LONG m_nFreezeEvents = 0;
};
