// The control object: creation and lifetime, QueryInterface, dispatch, the calls into the core, error
// information, the connection point container and the class information.
#include "com/VexmoraCtrlObject.h"

#include <climits>
#include <new>
#include <vector>

#include "com/TypeLibrary.h"
#include "com/VexmoraModule.h"

namespace {

// The core reports through an int32_t out parameter; the interface's is a LONG. The value in *pRetVal goes
// in and comes back, so that an operation that writes nothing leaves the caller's value alone.
class CRetVal {
public:
    // With a null pointer the value starts at 0 and is dropped at the end, yet Ptr() still gives
    // the core a valid address to write to.
    explicit CRetVal(LONG* p) : m_p(p), m_value(p ? static_cast<std::int32_t>(*p) : 0) {}
    // Writing back in the destructor covers every exit, an exception from the core included. If
    // the caller passes in 7 and the core writes nothing, 7 is stored again.
    ~CRetVal() {
        if (m_p) *m_p = static_cast<LONG>(m_value);
    }
    // A copy would hold the same target and write its own, possibly outdated, value over it.
    CRetVal(const CRetVal&) = delete;
    CRetVal& operator=(const CRetVal&) = delete;
    std::int32_t* Ptr() { return &m_value; }

private:
    LONG* m_p;
    std::int32_t m_value;
};

// No exception leaves an interface method.
template <class F>
HRESULT Guarded(F&& f) noexcept {
    // bad_alloc has to be caught ahead of the catch-all, or running out of memory would be
    // reported as E_UNEXPECTED.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

// Each object takes one module lock here and gives it back in the destructor, so the two have to
// stay paired.
CVexmoraCtrlObject::CVexmoraCtrlObject() : m_connectionPoint(this, m_core) { CVexmoraModule::Get().Lock(); }

CVexmoraCtrlObject::~CVexmoraCtrlObject() {
    DestroyControlWindow();  // its procedure refers to this object
    CVexmoraModule::Get().Unlock();
}

// Builds the object in two steps, constructor and then the core's FinalConstruct, and hands out
// the first interface through QueryInterface. On every failure *ppv is null or whatever
// QueryInterface left there, and the object is gone.
HRESULT CVexmoraCtrlObject::Create(IUnknown* pOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    CVexmoraCtrlObject* p = nullptr;
    // If allocation or the constructor throws, new has already freed the memory and p is still
    // null, so there is nothing to clean up.
    HRESULT hr = Guarded([&] {
        p = new CVexmoraCtrlObject();
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    // One reference held around FinalConstruct, so that nothing it does can destroy the object early.
    p->m_refs.Set(1);
    hr = Guarded([&] { return p->m_core.FinalConstruct(); });
    if (FAILED(hr)) {
        delete p;  // the core's destructor runs its FinalRelease
        return hr;
    }
    // On success the count goes from 1 to 2 here and back to 1 at the Release below, leaving the
    // caller's reference. If the interface is refused, it goes from 1 to 0.
    hr = p->QueryInterface(riid, ppv);
    p->Release();  // destroys the object when the interface was refused
    return hr;
}

// Picks the base subobject that serves riid and passes it to AnswerQuery; p stays null when
// nothing matched. A new interface needs a branch here as well as a base class.
STDMETHODIMP CVexmoraCtrlObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    IUnknown* p = nullptr;
    // Matched in this order; IDispatch is the dual interface.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVexmoraCtrl) || IsEqualIID(riid, IID_IDispatch)) {
        // The object has several IUnknown bases, so the cast must name one. COM identity requires
        // that IID_IUnknown gives the same pointer on every query, so this branch must not vary.
        p = static_cast<IVexmoraCtrl*>(this);
    } else if (IsEqualIID(riid, IID_IViewObjectEx) || IsEqualIID(riid, IID_IViewObject2) ||
               IsEqualIID(riid, IID_IViewObject)) {
        // IViewObjectEx extends the two older interfaces, and its method table begins with theirs,
        // so one pointer serves all three IDs. The in-place branch below relies on the same thing.
        p = static_cast<IViewObjectEx*>(this);
    } else if (IsEqualIID(riid, IID_IOleInPlaceObjectWindowless) || IsEqualIID(riid, IID_IOleInPlaceObject) ||
               IsEqualIID(riid, IID_IOleWindow)) {
        p = static_cast<IOleInPlaceObjectWindowless*>(this);
    } else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject)) {
        p = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (IsEqualIID(riid, IID_IOleControl)) {
        p = static_cast<IOleControl*>(this);
    } else if (IsEqualIID(riid, IID_IOleObject)) {
        p = static_cast<IOleObject*>(this);
    } else if (IsEqualIID(riid, IID_IPersistStreamInit) || IsEqualIID(riid, IID_IPersist)) {
        // IPersist is a base of both the stream and the storage interface; this branch settles
        // that it is reached through the stream one.
        p = static_cast<IPersistStreamInit*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
        p = static_cast<ISupportErrorInfo*>(this);
    } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
        p = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
        p = static_cast<ISpecifyPropertyPages*>(this);
    } else if (IsEqualIID(riid, IID_IQuickActivate)) {
        p = static_cast<IQuickActivate*>(this);
    } else if (IsEqualIID(riid, IID_IPersistStorage)) {
        p = static_cast<IPersistStorage*>(this);
    } else if (IsEqualIID(riid, IID_IDataObject)) {
        p = static_cast<IDataObject*>(this);
    } else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2)) {
        p = static_cast<IProvideClassInfo2*>(this);
    }
    return AnswerQuery(p, ppv);
}

STDMETHODIMP_(ULONG) CVexmoraCtrlObject::AddRef() { return m_refs.Increment(); }

STDMETHODIMP_(ULONG) CVexmoraCtrlObject::Release() {
    // The count is kept in a local, since the object no longer exists when the value is returned.
    const ULONG n = m_refs.Decrement();
    if (n == 0) {
        // References taken and dropped while the core tears down (a sink called from a ProcessEnd may
        // query us) must not start a second destruction.
        m_refs.Set(LONG_MAX / 2);
        // Guarded swallows an exception from the core's teardown, so that the delete below is
        // still reached.
        Guarded([&] {
            m_core.FinalRelease();
            return S_OK;
        });
        delete this;
    }
    return static_cast<ULONG>(n);
}

// IDispatch

HRESULT CVexmoraCtrlObject::TypeInfo(CComRef<ITypeInfo>& info) {
    // Frames may be pushed by name from several threads, so the first use is guarded.
    std::lock_guard<std::mutex> guard(m_typeInfoLock);
    // Loaded once and then shared. A failure is not remembered, so the next call tries again, for
    // instance after the library has been registered.
    if (!m_pTypeInfo) {
        HRESULT hr = LoadVexmoraTypeInfo(IID_IVexmoraCtrl, m_pTypeInfo.Out());
        if (FAILED(hr)) return hr;
    }
    info = m_pTypeInfo;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    // GetTypeInfoCount reports one description, so 0 is the only valid index.
    if (iTInfo != 0) return DISP_E_BADINDEX;
    CComRef<ITypeInfo> info;
    HRESULT hr = TypeInfo(info);
    if (FAILED(hr)) return hr;
    *ppTInfo = info.Detach();
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    CComRef<ITypeInfo> info;
    HRESULT hr = TypeInfo(info);
    if (FAILED(hr)) return hr;
    // The names come from the type library, so the IDs always match those that Invoke resolves
    // through the same description.
    return DispGetIDsOfNames(info.Get(), rgszNames, cNames, rgDispId);
}

STDMETHODIMP CVexmoraCtrlObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    CComRef<ITypeInfo> info;
    HRESULT hr = TypeInfo(info);
    if (FAILED(hr)) return hr;
    // DispInvoke unpacks the arguments and calls through the method table of the pointer it is
    // given. That pointer must therefore be the very interface the type information describes.
    // Late-bound calls end in the same methods below as direct ones.
    return DispInvoke(static_cast<IVexmoraCtrl*>(this), info.Get(), dispIdMember, wFlags, pDispParams, pVarResult,
                      pExcepInfo, puArgErr);
}

// IVexmoraCtrl

STDMETHODIMP CVexmoraCtrlObject::Begin(LONG* pRetVal) {
    // The temporary CRetVal lives until the end of the full expression, so the core's value is
    // written to *pRetVal after the core returns and before this method does. The other methods
    // below depend on the same order; ending the temporary earlier would leave the core with a
    // dangling pointer.
    return Guarded([&] { return m_core.Begin(CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::Stop(LONG* pRetVal) {
    return Guarded([&] { return m_core.Stop(CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::BeginStream(LONG StreamID, LONG* pRetVal) {
    return Guarded([&] { return m_core.BeginStream(StreamID, CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::StopStream(LONG StreamID, LONG* pRetVal) {
    return Guarded([&] { return m_core.StopStream(StreamID, CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::SetVideoParam(LONG StreamID, unsigned char* VideoParam, LONG ParamLength,
                                               LONG* pRetVal) {
    // The bytes are passed on as pointer and length without a copy or a check here, so whatever
    // refusal there is has to come from the core.
    return Guarded([&] { return m_core.SetVideoParam(StreamID, VideoParam, ParamLength, CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::SetAudioParam(LONG StreamID, unsigned char* AudioParam, LONG ParamLength,
                                               LONG* pRetVal) {
    return Guarded([&] { return m_core.SetAudioParam(StreamID, AudioParam, ParamLength, CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::AddVideoFrame(LONG StreamID, unsigned char* pFrame, LONG FrameLength,
                                               unsigned char* pExtra, LONG ExtraLength, LONG* pRetVal) {
    return Guarded([&] {
        return m_core.AddVideoFrame(StreamID, pFrame, FrameLength, pExtra, ExtraLength, CRetVal(pRetVal).Ptr());
    });
}

STDMETHODIMP CVexmoraCtrlObject::AddAudioFrame(LONG StreamID, unsigned char* pFrame, LONG FrameLength,
                                               unsigned char* pExtra, LONG ExtraLength, LONG* pRetVal) {
    return Guarded([&] {
        return m_core.AddAudioFrame(StreamID, pFrame, FrameLength, pExtra, ExtraLength, CRetVal(pRetVal).Ptr());
    });
}

STDMETHODIMP CVexmoraCtrlObject::BeginFile(LONG StreamID, BSTR StoragePath, LONG PreRecordSeconds, LONG DurationSeconds,
                                           LONG MaxSecondsPerFile, LONG* pFileID) {
    return Guarded([&] {
        // The file ID travels like the other results: if the core assigns none, *pFileID keeps
        // what the caller put in.
        return m_core.BeginFile(StreamID, StoragePath, PreRecordSeconds, DurationSeconds, MaxSecondsPerFile,
                                CRetVal(pFileID).Ptr());
    });
}

STDMETHODIMP CVexmoraCtrlObject::StopFile(LONG FileID, LONG* pRetVal) {
    return Guarded([&] { return m_core.StopFile(FileID, CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::StopMultiFile(LONG* FileIDList, int count, LONG* pRetVal) {
    return Guarded([&] {
        // LONG and int32_t are distinct types of the same size here: the list is copied, not reinterpreted.
        // A bad list (null, or a count below 1) goes to the core as it is, which refuses it.
        std::vector<std::int32_t> ids;
        // Each element is converted on its own into the vector, which lives until the core has
        // returned.
        if (FileIDList && count > 0) ids.assign(FileIDList, FileIDList + count);
        // count is passed unchanged even when the list is not: a null list with a count of 3
        // arrives as null and 3, and a valid list with a count of 0 as null and 0.
        return m_core.StopMultiFile(ids.empty() ? nullptr : ids.data(), count, CRetVal(pRetVal).Ptr());
    });
}

STDMETHODIMP CVexmoraCtrlObject::ExistFileStatus(LONG FileID, LONG* pRetVal) {
    return Guarded([&] { return m_core.ExistFileStatus(FileID, CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::StopWithOutWait(LONG* pRetVal) {
    return Guarded([&] { return m_core.StopWithOutWait(CRetVal(pRetVal).Ptr()); });
}

STDMETHODIMP CVexmoraCtrlObject::BeginFileEx(LONG StreamID, BSTR StoragePath, LONG PreRecordSeconds,
                                             LONG DurationSeconds, LONG MaxSecondsPerFile, LONG StreamType,
                                             LONG* pFileID) {
    return Guarded([&] {
        return m_core.BeginFileEx(StreamID, StoragePath, PreRecordSeconds, DurationSeconds, MaxSecondsPerFile,
                                  StreamType, CRetVal(pFileID).Ptr());
    });
}

// ISupportErrorInfo

STDMETHODIMP CVexmoraCtrlObject::InterfaceSupportsErrorInfo(REFIID riid) {
    // S_FALSE is the regular "no" of this interface, not a failure.
    return IsEqualIID(riid, IID_IVexmoraCtrl) ? S_OK : S_FALSE;
}

// IConnectionPointContainer

STDMETHODIMP CVexmoraCtrlObject::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = CEnumConnectionPoints::Create(&m_connectionPoint, 0);
    // A null result from Create is the only failure sign here and is reported as lack of memory.
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CVexmoraCtrlObject::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    if (!IsEqualIID(riid, DIID__IVexmoraCtrlEvents)) return CONNECT_E_NOCONNECTION;
    *ppCP = &m_connectionPoint;
    // The connection point is a member of this object, not an allocation of its own; the caller
    // still gets a counted reference that it must release.
    m_connectionPoint.AddRef();
    return S_OK;
}

// IProvideClassInfo, IProvideClassInfo2

STDMETHODIMP CVexmoraCtrlObject::GetClassInfo(ITypeInfo** ppTI) {
    if (!ppTI) return E_POINTER;
    *ppTI = nullptr;
    // Asks for the class rather than the dual interface, so the description cached by TypeInfo
    // cannot be used and the library is consulted on each call.
    return LoadVexmoraTypeInfo(CLSID_VexmoraCtrl, ppTI);
}

STDMETHODIMP CVexmoraCtrlObject::GetGUID(DWORD dwGuidKind, GUID* pGUID) {
    if (!pGUID) return E_POINTER;
    // The default event interface is the only kind known. For others the output is set to
    // GUID_NULL, so the caller never reads an undefined value.
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *pGUID = GUID_NULL;
        return E_INVALIDARG;
    }
    *pGUID = DIID__IVexmoraCtrlEvents;
    return S_OK;
}
