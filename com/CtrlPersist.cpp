// Persistence of the control (its extent only, "_cx" and "_cy") and its data object.
//
// Stream layout, little-endian 32-bit words: a format version, then _cx, then _cy (HIMETRIC).
// IPersistStorage keeps the same bytes in the storage's "Contents" stream.
#include "com/VexmoraCtrlObject.h"

namespace {

// Load accepts only this exact value in the first word, so changing it makes streams that were
// saved earlier fail with E_FAIL.
constexpr DWORD kStreamVersion = 0x0800;
// Three 4-byte words, 12 bytes. The arrays in Load and Save must keep three elements, since this
// count is what is copied to and from them.
constexpr ULONG kStreamBytes = 3 * sizeof(DWORD);
constexpr wchar_t kContentsStream[] = L"Contents";

// A stream may report success and still deliver fewer bytes at its end, so the count is checked as
// well as the result. An 8-byte stream gives got = 8 against n = 12 and becomes STG_E_READFAULT.
HRESULT ReadExact(IStream* pStm, void* p, ULONG n) {
    ULONG got = 0;
    HRESULT hr = pStm->Read(p, n, &got);
    if (FAILED(hr)) return hr;
    return got == n ? S_OK : STG_E_READFAULT;
}

// The counterpart of ReadExact: a partial write counts as a failure, so Save cannot clear the
// dirty flag after one.
HRESULT WriteExact(IStream* pStm, const void* p, ULONG n) {
    ULONG put = 0;
    HRESULT hr = pStm->Write(p, n, &put);
    if (FAILED(hr)) return hr;
    return put == n ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace

STDMETHODIMP CVexmoraCtrlObject::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_VexmoraCtrl;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::IsDirty() { return m_bDirty ? S_OK : S_FALSE; }

// All three words are read into a local array and the version is checked before a member changes,
// so a failed load leaves both the extent and the dirty flag as they were. The stream position may
// have moved all the same.
STDMETHODIMP CVexmoraCtrlObject::Load(LPSTREAM pStm) {
    if (!pStm) return E_POINTER;
    DWORD words[3] = {};
    HRESULT hr = ReadExact(pStm, words, kStreamBytes);
    if (FAILED(hr)) return hr;
    if (words[0] != kStreamVersion) return E_FAIL;  // not ours: keep the current extent
    // The cast undoes the one in Save, so a negative value keeps its sign: -1 is stored as
    // 0xFFFFFFFF and comes back as -1.
    m_sizeExtent.cx = static_cast<LONG>(words[1]);
    m_sizeExtent.cy = static_cast<LONG>(words[2]);
    m_bDirty = false;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::Save(LPSTREAM pStm, BOOL fClearDirty) {
    if (!pStm) return E_POINTER;
    const DWORD words[3] = {kStreamVersion, static_cast<DWORD>(m_sizeExtent.cx), static_cast<DWORD>(m_sizeExtent.cy)};
    HRESULT hr = WriteExact(pStm, words, kStreamBytes);
    // A caller that only writes a copy passes FALSE and the control stays dirty; a failed write
    // leaves it dirty too.
    if (SUCCEEDED(hr) && fClearDirty) m_bDirty = false;
    return hr;
}

// The layout has a fixed size, so this upper bound is also the exact number of bytes Save writes.
STDMETHODIMP CVexmoraCtrlObject::GetSizeMax(ULARGE_INTEGER* pCbSize) {
    if (!pCbSize) return E_POINTER;
    pCbSize->QuadPart = kStreamBytes;
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::InitNew() { return S_OK; }

// The storage is only checked, not kept. Load and Save likewise use theirs for the length of the
// call.
STDMETHODIMP CVexmoraCtrlObject::InitNew(IStorage* pStg) { return pStg ? S_OK : E_POINTER; }

STDMETHODIMP CVexmoraCtrlObject::Load(IStorage* pStg) {
    if (!pStg) return E_POINTER;
    CComRef<IStream> stream;
    // Compound files require exclusive sharing for a stream opened inside a storage. If the stream
    // is missing, the error goes to the caller and the extent is untouched.
    HRESULT hr = pStg->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
    if (FAILED(hr)) return hr;
    return Load(stream.Get());
}

// The unnamed flag tells whether the storage is the one loaded from. It makes no difference here,
// because each save writes the whole stream; STGM_CREATE replaces a "Contents" stream left by an
// earlier save.
STDMETHODIMP CVexmoraCtrlObject::Save(IStorage* pStgSave, BOOL) {
    if (!pStgSave) return E_POINTER;
    CComRef<IStream> stream;
    HRESULT hr =
        pStgSave->CreateStream(kContentsStream, STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stream.Out());
    if (FAILED(hr)) return hr;
    return Save(stream.Get(), TRUE);
}

STDMETHODIMP CVexmoraCtrlObject::SaveCompleted(IStorage*) { return S_OK; }

// No storage or stream pointer is held between calls, so there is nothing to let go of here and
// nothing to reopen in SaveCompleted.
STDMETHODIMP CVexmoraCtrlObject::HandsOffStorage() { return S_OK; }

// IDataObject: one format, the design-time picture as a metafile (CF_METAFILEPICT on TYMED_MFPICT, content
// aspect), for containers that keep a snapshot of the control; advises go to a standard holder.

namespace {

// tymed is a set of flags, so a caller offering TYMED_MFPICT together with TYMED_ENHMF still
// matches; format and aspect must be equal.
bool IsPictureFormat(const FORMATETC& f) {
    return f.cfFormat == CF_METAFILEPICT && (f.tymed & TYMED_MFPICT) != 0 && f.dwAspect == DVASPECT_CONTENT;
}

}  // namespace

STDMETHODIMP CVexmoraCtrlObject::GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) {
    if (!pformatetcIn || !pmedium) return E_POINTER;
    // Cleared before the format check, so that every later failure leaves the caller an empty
    // medium with nothing to free.
    ZeroMemory(pmedium, sizeof(*pmedium));
    if (!IsPictureFormat(*pformatetcIn)) return DV_E_FORMATETC;

    // The extent in screen pixels is the picture's logical size; the metafile's own extent is HIMETRIC.
    HDC screen = GetDC(nullptr);
    const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    // HIMETRIC has 2540 units to the inch: an extent of 5080 at 96 dpi gives 5080 * 96 / 2540 =
    // 192 pixels. MulDiv keeps a 64-bit intermediate product and rounds.
    const RECT bounds = {0, 0, MulDiv(m_sizeExtent.cx, dpiX, 2540), MulDiv(m_sizeExtent.cy, dpiY, 2540)};

    HDC meta = CreateMetaFileW(nullptr);
    if (!meta) return E_OUTOFMEMORY;
    SetWindowOrgEx(meta, 0, 0, nullptr);
    // The window extent is recorded in the metafile, while the viewport is left to whoever plays
    // it; that is how the picture scales to the container's rectangle.
    SetWindowExtEx(meta, bounds.right, bounds.bottom, nullptr);
    DrawDesign(meta, bounds);
    HMETAFILE picture = CloseMetaFile(meta);
    if (!picture) return E_OUTOFMEMORY;

    // From here on the metafile handle belongs to this method until it is stored in the block, so
    // the failure path has to free both.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT));
    auto* pict = memory ? static_cast<METAFILEPICT*>(GlobalLock(memory)) : nullptr;
    if (!pict) {
        if (memory) GlobalFree(memory);
        DeleteMetaFile(picture);
        return E_OUTOFMEMORY;
    }
    pict->mm = MM_ANISOTROPIC;
    pict->xExt = m_sizeExtent.cx;
    pict->yExt = m_sizeExtent.cy;
    pict->hMF = picture;
    GlobalUnlock(memory);
    pmedium->tymed = TYMED_MFPICT;
    pmedium->hMetaFilePict = memory;
    pmedium->pUnkForRelease = nullptr;  // the caller frees it with ReleaseStgMedium
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) {
    if (!pformatetc || !pmedium) return E_POINTER;
    return DV_E_FORMATETC;  // a metafile cannot be rendered into a medium the caller provides
}

// Uses the same test as GetData, so the two agree on the format without a picture being drawn.
STDMETHODIMP CVexmoraCtrlObject::QueryGetData(FORMATETC* pformatetc) {
    if (!pformatetc) return E_POINTER;
    return IsPictureFormat(*pformatetc) ? S_OK : DV_E_FORMATETC;
}

STDMETHODIMP CVexmoraCtrlObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pformatetcOut) {
    if (!pformatetcOut) return E_POINTER;
    pformatetcOut->ptd = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CVexmoraCtrlObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::EnumFormatEtc(DWORD, IEnumFORMATETC** ppenumFormatEtc) {
    if (!ppenumFormatEtc) return E_POINTER;
    *ppenumFormatEtc = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CVexmoraCtrlObject::DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                                         DWORD* pdwConnection) {
    if (!pdwConnection) return E_POINTER;
    *pdwConnection = 0;
    // The holder is created by the first advise and then kept. Until then DUnadvise and
    // EnumDAdvise answer without it, as no connection can exist.
    if (!m_pDataAdviseHolder) {
        HRESULT hr = CreateDataAdviseHolder(m_pDataAdviseHolder.Out());
        if (FAILED(hr)) return hr;
    }
    return m_pDataAdviseHolder->Advise(static_cast<IDataObject*>(this), pformatetc, advf, pAdvSink, pdwConnection);
}

STDMETHODIMP CVexmoraCtrlObject::DUnadvise(DWORD dwConnection) {
    if (!m_pDataAdviseHolder) return OLE_E_NOCONNECTION;
    return m_pDataAdviseHolder->Unadvise(dwConnection);
}

STDMETHODIMP CVexmoraCtrlObject::EnumDAdvise(IEnumSTATDATA** ppenumAdvise) {
    if (!ppenumAdvise) return E_POINTER;
    *ppenumAdvise = nullptr;
    if (!m_pDataAdviseHolder) return OLE_E_ADVISENOTSUPPORTED;
    return m_pDataAdviseHolder->EnumAdvise(ppenumAdvise);
}
