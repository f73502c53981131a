// In-place activation of the control: windowless when the site allows it, else in a child window of the
// site's window that shows the design-time picture.
#include "com/VexmoraCtrlObject.h"

#include "com/VexmoraModule.h"

namespace {

constexpr wchar_t kWindowClass[] = L"VexmoraCtrlWindow";
constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x56000000

// May be called before every window, since a class that is already registered counts as success.
// The last test also accepts a class registered between the lookup and this registration.
bool RegisterWindowClass(HINSTANCE hInstance, WNDPROC proc) {
    WNDCLASSEXW cls = {};
    cls.cbSize = sizeof(cls);
    if (GetClassInfoExW(hInstance, kWindowClass, &cls)) return true;
    cls.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    cls.lpfnWndProc = proc;
    cls.hInstance = hInstance;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Windows takes a system colour in place of a brush when it is given as its index plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    cls.lpszClassName = kWindowClass;
    return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Windows refuses this while a window of the class still exists, so the control windows have to be
// destroyed first. The result is not reported.
void CVexmoraCtrlObject::UnregisterWindowClass(HINSTANCE hInstance) { UnregisterClassW(kWindowClass, hInstance); }

// Finds the control through the window's user data, which WM_NCCREATE fills from the last argument
// of CreateWindowExW. Messages that arrive before it find a null pointer and get the default
// handling.
LRESULT CALLBACK CVexmoraCtrlObject::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CVexmoraCtrlObject*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_PAINT && self) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        self->DrawDesign(hdc, client);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // The last message of a window: clearing the pointer here cuts the tie to the control.
    if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Turns the edges in m_rcPos into a position and size: left 10, top 20, right 110, bottom 70 gives
// a window of 100 by 50 at (10, 20).
bool CVexmoraCtrlObject::CreateControlWindow(HWND hwndParent) {
    HINSTANCE hInstance = CVexmoraModule::Get().Instance();
    if (!hwndParent || !RegisterWindowClass(hInstance, &CVexmoraCtrlObject::WindowProc)) return false;
    m_hWnd =
        CreateWindowExW(0, kWindowClass, L"", kWindowStyle, m_rcPos.left, m_rcPos.top, m_rcPos.right - m_rcPos.left,
                        m_rcPos.bottom - m_rcPos.top, hwndParent, nullptr, hInstance, this);
    return m_hWnd != nullptr;
}

void CVexmoraCtrlObject::DestroyControlWindow() {
    if (!m_hWnd) return;
    HWND hwnd = m_hWnd;
    // Cleared before the call because DestroyWindow sends messages synchronously; a nested call
    // then finds no window to destroy.
    m_hWnd = nullptr;
    DestroyWindow(hwnd);
}

// Asks the site for permission, announces the activation, records the state, takes the position
// and only then creates a window if one is needed. Repeating it while active changes nothing.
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
        // A site can offer the windowless interface and still refuse its use. The empty reference
        // then selects the child window below and the matching notification in InPlaceDeactivate.
        windowless.Reset();
        hr = site->OnInPlaceActivate();
    }
    if (FAILED(hr)) return hr;
    // Recorded before the remaining steps, because InPlaceDeactivate needs the flag and these
    // references to undo a failed window creation.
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
    // On failure m_rcPos keeps the rectangle from DoVerb or SetObjectRects. The clip rectangle is
    // required by the call but not used.
    if (SUCCEEDED(site->GetWindowContext(frame.Out(), doc.Out(), &rcPos, &rcClip, &frameInfo))) m_rcPos = rcPos;

    if (!windowless) {
        HWND parent = nullptr;
        if (FAILED(site->GetWindow(&parent)) || !CreateControlWindow(parent)) {
            // The site has already been told of the activation, so it must hear of the
            // deactivation too.
            InPlaceDeactivate();
            return E_FAIL;
        }
    }
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::GetWindow(HWND* phwnd) {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;  // windowless, or not active
}

STDMETHODIMP CVexmoraCtrlObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CVexmoraCtrlObject::InPlaceDeactivate() {
    if (!m_bInPlaceActive) return S_OK;
    // The flag and the members are cleared before any outside call, so a nested deactivation
    // returns at once. The local references keep the sites alive until they have been notified.
    m_bInPlaceActive = false;
    CComRef<IOleInPlaceSite> site = m_pInPlaceSite;
    CComRef<IOleInPlaceSiteWindowless> windowless = m_pWindowlessSite;
    m_pInPlaceSite.Reset();
    m_pWindowlessSite.Reset();
    DestroyControlWindow();
    if (windowless) {
        // TRUE tells the site that it need not redraw. The plain interface below has no such
        // argument.
        windowless->OnInPlaceDeactivateEx(TRUE);
    } else if (site) {
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

STDMETHODIMP CVexmoraCtrlObject::UIDeactivate() { return S_OK; }

STDMETHODIMP CVexmoraCtrlObject::SetObjectRects(LPCRECT lprcPosRect, LPCRECT) {
    if (!lprcPosRect) return E_POINTER;
    m_rcPos = *lprcPosRect;
    // Without a window, storing the rectangle is all there is to do.
    if (m_hWnd) {
        // The flags keep the stacking order and the active window as they are; the null
        // insert-after handle is therefore ignored.
        SetWindowPos(m_hWnd, nullptr, m_rcPos.left, m_rcPos.top, m_rcPos.right - m_rcPos.left,
                     m_rcPos.bottom - m_rcPos.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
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
