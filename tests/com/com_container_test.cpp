// Wine's ATL (atl100.dll or atl80.dll) as the ActiveX container: it embeds the control by ProgID, resizes
// and destroys it; afterwards nothing of the module may be held. And the design-time picture.
#include <cstdint>

#include "ComTestUtil.h"

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxCreateControlFn = HRESULT(WINAPI*)(LPCOLESTR, HWND, IStream*, IUnknown**);
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

// Gives null when the module has no export of that name; the caller has to check before calling.
template <class F>
F Proc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Handles what is already queued and returns as soon as the queue is empty; it never waits for new
// messages.
void PumpWaiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A 32-bit white bitmap selected into a memory DC.
class CCanvas {
public:
    CCanvas(int width, int height) : m_width(width), m_height(height) {
        m_hdc = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        // A DIB section lets GDI draw into memory that the test reads directly. With 32 bits a
        // pixel, rows need no padding, and with the top row first, pixel (x, y) is at y * width +
        // x.
        m_bitmap = CreateDIBSection(m_hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_pBits = static_cast<std::uint32_t*>(bits);
        m_old = SelectObject(m_hdc, m_bitmap);
        for (int i = 0; i < width * height; ++i) m_pBits[i] = 0xFFFFFF;
    }
    ~CCanvas() {
        // The original bitmap has to go back first, because a bitmap cannot be deleted while it is
        // selected into a DC.
        SelectObject(m_hdc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_hdc);
    }
    HDC Dc() const { return m_hdc; }
    bool White(int x, int y) const {
        // GDI may batch drawing calls, so they are flushed before the memory is read. The mask
        // drops the top byte, which is not part of the colour.
        GdiFlush();
        return (m_pBits[y * m_width + x] & 0xFFFFFF) == 0xFFFFFF;
    }
    int Height() const { return m_height; }

private:
    int m_width;
    int m_height;
    HDC m_hdc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    std::uint32_t* m_pBits = nullptr;
};

// A container site that can only host windowed controls.
class CWindowedSite final : public IOleClientSite, public IOleInPlaceSite {
public:
    CWindowedSite(HWND parent, RECT pos) : m_parent(parent), m_pos(pos) {}
    virtual ~CWindowedSite() = default;

    // Windowless and extended site interfaces are not answered, so a control asking for them is
    // refused and has to create a window of its own.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // Both bases derive from IUnknown separately. COM identity requires one pointer for
        // IUnknown however it is asked for, so it is always the one of IOleClientSite.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *ppv = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow))
            *ppv = static_cast<IOleInPlaceSite*>(this);
        else
            *ppv = nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // One count serves both interfaces. It starts at 0, as the object belongs to the test, so any
    // value left at the end is a reference the control still holds.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_nRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_nRef); }  // lives on the stack
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** pp) override {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** pp) override {
        *pp = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    STDMETHODIMP GetWindow(HWND* p) override {
        *p = m_parent;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override {
        ++m_nActivated;
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Supplies neither a frame nor a document window, and gives one rectangle as both position and
    // clip, so nothing of the control is cut off.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO) override {
        *frame = nullptr;
        *doc = nullptr;
        *pos = m_pos;
        *clip = m_pos;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override {
        ++m_nDeactivated;
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    LONG m_nRef = 0;
    int m_nActivated = 0;
    int m_nDeactivated = 0;

private:
    HWND m_parent;
    RECT m_pos;
};

RECT ChildRect(HWND child) {
    RECT rc;
    GetWindowRect(child, &rc);
    // GetWindowRect answers in screen coordinates, while the rectangles given to the control are
    // relative to the parent's client area. The two points converted are the rectangle's corners.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

HWND CreateHostWindow() {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"VexmoraContainerTest";
    // Later calls find the class already registered and fail here. The result is not needed, since
    // the window is then created from the existing class.
    RegisterClassW(&cls);
    // The popup style without WS_VISIBLE keeps the host hidden.
    return CreateWindowExW(0, cls.lpszClassName, L"host", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, cls.hInstance,
                           nullptr);
}

}  // namespace

TEST(Container, AWindowedSiteGetsAChildWindowThatFollowsTheRectsAndGoes) {
    HWND host = CreateHostWindow();
    ASSERT_NE(host, nullptr);
    const RECT pos = {10, 20, 110, 70};
    // The site is declared outside the block, so that it outlives the control and its count can be
    // read after the last reference to the control is gone.
    CWindowedSite site(host, pos);
    {
        CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
        CComRef<IOleObject> ole;
        ASSERT_EQ(ole.QueryFrom(ctrl.Get(), IID_IOleObject), S_OK);
        // The site is set before the verb, as in-place activation has to ask it for the parent
        // window and the position.
        ASSERT_EQ(ole->SetClientSite(&site), S_OK);
        ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, host, &pos), S_OK);
        EXPECT_EQ(site.m_nActivated, 1);
        CComRef<IOleInPlaceObject> inPlace;
        ASSERT_EQ(inPlace.QueryFrom(ctrl.Get(), IID_IOleInPlaceObject), S_OK);
        HWND child = nullptr;
        ASSERT_EQ(inPlace->GetWindow(&child), S_OK);
        ASSERT_TRUE(IsWindow(child));
        EXPECT_EQ(GetParent(child), host);
        // The style is compared as a whole, so one bit more or less fails the test, not only a
        // missing child style.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)), 0x56000000u);
        EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE), 0);
        RECT rc = ChildRect(child);
        // A RECT holds edges, not sizes: {10, 20, 110, 70} is a window 100 wide and 50 high, and
        // the one it moves to is 200 by 100.
        EXPECT_TRUE(EqualRect(&rc, &pos));

        const RECT moved = {5, 5, 205, 105};
        ASSERT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
        rc = ChildRect(child);
        EXPECT_TRUE(EqualRect(&rc, &moved));
        UpdateWindow(child);  // paints the design picture through the window procedure

        ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
        EXPECT_FALSE(IsWindow(child));
        EXPECT_EQ(site.m_nDeactivated, 1);
        // The window exists only while the control is in-place active, so asking for it fails
        // again after deactivation.
        EXPECT_EQ(inPlace->GetWindow(&child), E_FAIL);
        ASSERT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
        // A control holds a reference to its site until told otherwise. Passing null drops it,
        // which the count of 0 below depends on.
        ASSERT_EQ(ole->SetClientSite(nullptr), S_OK);
    }
    EXPECT_EQ(site.m_nRef, 0) << "the control let go of its site";
    DestroyWindow(host);
}

TEST(Container, QuickActivationSetsTheSiteAndConnectsTheEventSink) {
    HWND host = CreateHostWindow();
    CWindowedSite site(host, RECT{0, 0, 50, 50});
    CRecordingSink events;
    {
        CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
        CComRef<IQuickActivate> quick;
        ASSERT_EQ(quick.QueryFrom(ctrl.Get(), IID_IQuickActivate), S_OK);
        // One call hands over the site and the event sink together. Both structures carry their
        // own size, which has to be set before the call.
        QACONTAINER container = {};
        container.cbSize = sizeof(container);
        container.pClientSite = &site;
        container.pUnkEventSink = &events;
        QACONTROL control = {};
        control.cbSize = sizeof(control);
        ASSERT_EQ(quick->QuickActivate(&container, &control), S_OK);
        EXPECT_EQ(control.dwMiscStatus, 0x20591u);
        // A new control has no earlier connections, so the sink connected here gets the first
        // cookie.
        EXPECT_EQ(control.dwEventCookie, 1u);
        EXPECT_GT(events.RefCount(), 0) << "the container's sink is connected";
        CComRef<IOleObject> ole;
        ASSERT_EQ(ole.QueryFrom(ctrl.Get(), IID_IOleObject), S_OK);
        CComRef<IOleClientSite> got;
        ASSERT_EQ(ole->GetClientSite(got.Out()), S_OK);
        EXPECT_EQ(got.Get(), static_cast<IOleClientSite*>(&site));
        // GetClientSite gave out a counted reference; it is released here, before the control is
        // told to let go of the site.
        got.Reset();
        // The extent has to come back exactly as it was set, with no rounding to pixels in
        // between.
        SIZEL extent = {300, 400};
        ASSERT_EQ(quick->SetContentExtent(&extent), S_OK);
        SIZEL back = {};
        ASSERT_EQ(quick->GetContentExtent(&back), S_OK);
        EXPECT_EQ(back.cx, 300);
        EXPECT_EQ(back.cy, 400);
        // Only the site is taken back by hand. The sink is never disconnected, so its count of 0
        // after the block shows that the control released it when it was destroyed.
        ASSERT_EQ(ole->SetClientSite(nullptr), S_OK);
    }
    EXPECT_EQ(events.RefCount(), 0);
    EXPECT_EQ(site.m_nRef, 0);
    DestroyWindow(host);
}

TEST(Container, AtlEmbedsResizesAndDestroysTheControl) {
    HMODULE atl = LoadLibraryW(L"atl100.dll");
    if (!atl) atl = LoadLibraryW(L"atl80.dll");
    ASSERT_NE(atl, nullptr);
    auto init = Proc<AtlAxWinInitFn>(atl, "AtlAxWinInit");
    auto create = Proc<AtlAxCreateControlFn>(atl, "AtlAxCreateControl");
    auto getControl = Proc<AtlAxGetControlFn>(atl, "AtlAxGetControl");
    ASSERT_TRUE(init && create && getControl);
    ASSERT_TRUE(init());

    HWND host = CreateHostWindow();
    ASSERT_NE(host, nullptr);
    {
        CComRef<IUnknown> container;
        // The control is created from its ProgID and attached to the host window, from which the
        // next call fetches it back.
        ASSERT_EQ(create(L"Vexmora.VexmoraCtrl", host, nullptr, container.Out()), S_OK);
        CComRef<IUnknown> unk;
        ASSERT_EQ(getControl(host, unk.Out()), S_OK);
        CComRef<IVexmoraCtrl> ctrl;
        ASSERT_EQ(ctrl.QueryFrom(unk.Get(), IID_IVexmoraCtrl), S_OK);
        // A starting value no successful call returns, so an out parameter left untouched cannot
        // pass for 0.
        LONG r = -99;
        // Stream 21 serves as a marker: stopping it after the resize can succeed only on the same
        // control with its state intact.
        EXPECT_EQ(ctrl->BeginStream(21, &r), S_OK);
        EXPECT_EQ(r, 0);
        CComRef<IOleObject> ole;
        ASSERT_EQ(ole.QueryFrom(unk.Get(), IID_IOleObject), S_OK);
        CComRef<IOleClientSite> site;
        EXPECT_EQ(ole->GetClientSite(site.Out()), S_OK);
        EXPECT_TRUE(site) << "the container set its site";

        MoveWindow(host, 0, 0, 640, 480, FALSE);
        PumpWaiting();
        EXPECT_EQ(ctrl->StopStream(21, &r), S_OK);
        EXPECT_EQ(r, 0) << "still the same control after the resize";
    }
    // Destroying the window makes the container release the control, and messages still waiting
    // are handled before the question is asked. A control leaked by an earlier test in this
    // process would make this fail as well.
    DestroyWindow(host);
    PumpWaiting();
    EXPECT_EQ(VexmoraCanUnloadNow(), S_OK) << "the container released the control completely";
}

TEST(Drawing, FramedTextClippedToTheBoundsAndTheHostClipKept) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<IViewObjectEx> view;
    ASSERT_EQ(view.QueryFrom(ctrl.Get(), IID_IViewObjectEx), S_OK);
    CCanvas canvas(200, 60);
    // The host's own clip region, which must still be in place afterwards.
    HRGN hostClip = CreateRectRgn(0, 0, 150, 60);
    // SelectClipRgn takes a copy, so the test still owns hostClip and can compare against it and
    // delete it later.
    SelectClipRgn(canvas.Dc(), hostClip);
    const RECTL bounds = {10, 10, 60, 50};  // far narrower than the text
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              S_OK);
    // Right and bottom edges are exclusive: bounds from 10 to 60 and 10 to 50 put the last column
    // at 59 and the last row at 49.
    EXPECT_FALSE(canvas.White(10, 10)) << "frame corner";
    EXPECT_FALSE(canvas.White(59, 12)) << "frame right edge, above the text";
    EXPECT_FALSE(canvas.White(35, 49)) << "frame bottom edge";
    bool inked = false;
    // Scans columns 11 to 58 and rows 11 to 48, just inside the frame, so any mark found there
    // comes from the text and not from the frame.
    for (int x = 11; x < 59; ++x)
        for (int y = 11; y < 49; ++y) inked = inked || !canvas.White(x, y);
    EXPECT_TRUE(inked) << "text inside the frame";
    // The host's clip reaches to column 150, so up to there only the control's own clipping can
    // hold back the long text. Beyond it, the host's clip would stop it too.
    for (int x = 61; x < 200; ++x)
        for (int y = 0; y < canvas.Height(); ++y)
            ASSERT_TRUE(canvas.White(x, y)) << "drawn outside at " << x << "," << y;
    HRGN after = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only when a clip region is set; 0 would mean that drawing had removed
    // the host's region.
    ASSERT_EQ(GetClipRgn(canvas.Dc(), after), 1);
    EXPECT_TRUE(EqualRgn(after, hostClip));
    DeleteObject(after);
    DeleteObject(hostClip);
    // Without a DC there is nothing to draw on, and the call is refused as a bad argument.
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0),
              E_INVALIDARG);
}

TEST(Drawing, TheDataObjectGivesThePictureAsAMetafile) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CComRef<IDataObject> data;
    ASSERT_EQ(data.QueryFrom(ctrl.Get(), IID_IDataObject), S_OK);
    FORMATETC picture = {CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    FORMATETC text = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&picture), S_OK);
    // The query and GetData must agree: a format refused here is refused with the same code when
    // the data is asked for.
    EXPECT_EQ(data->QueryGetData(&text), DV_E_FORMATETC);
    STGMEDIUM medium = {};
    EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
    ASSERT_EQ(data->GetData(&picture, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_MFPICT));
    // The medium holds a global memory handle, not a pointer, so it has to be locked before the
    // fields can be read.
    auto* pict = static_cast<METAFILEPICT*>(GlobalLock(medium.hMetaFilePict));
    ASSERT_NE(pict, nullptr);
    EXPECT_EQ(pict->mm, MM_ANISOTROPIC);
    // In this mapping mode the extents count hundredths of a millimetre: 5080 is 50.8 mm, or two
    // inches.
    EXPECT_EQ(pict->xExt, 5080);
    EXPECT_EQ(pict->yExt, 5080);
    // Played into a 100 x 100 area, the picture is the framed label.
    CCanvas canvas(100, 100);
    // The mode has to be set first, since a viewport extent is ignored in the default text mode.
    // The picture then scales to 100 by 100 pixels whatever its own size.
    SetMapMode(canvas.Dc(), MM_ANISOTROPIC);
    SetViewportExtEx(canvas.Dc(), 100, 100, nullptr);
    ASSERT_TRUE(PlayMetaFile(canvas.Dc(), pict->hMF));
    // The metafile handle is read through the locked memory, so unlocking waits until it has been
    // played. Releasing the medium then frees both the metafile and the memory.
    GlobalUnlock(medium.hMetaFilePict);
    ReleaseStgMedium(&medium);
    EXPECT_FALSE(canvas.White(0, 0)) << "frame corner";
    EXPECT_FALSE(canvas.White(0, 80)) << "frame left edge";
    EXPECT_FALSE(canvas.White(80, 0)) << "frame top edge";
    // An unmarked point inside shows that the picture is a frame with a label and not a filled
    // area.
    EXPECT_TRUE(canvas.White(20, 80)) << "inside the frame, away from the label";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // gtest takes ownership of the environment and deletes it, so it must come from new. It is
    // registered before the run because its SetUp has to come ahead of the first test.
    testing::AddGlobalTestEnvironment(new COleApartment);
    return RUN_ALL_TESTS();
}
