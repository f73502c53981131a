#include "platform/MessageWindow.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "platform/MessageRange.h"
#include "platform/win32/Text.h"

namespace vx {

namespace {

// What the window procedure finds in the window's user data.
struct WindowState {
    // Shared so that a handler may destroy the window it runs for.
    std::shared_ptr<const CMessageWindow::Handler> handler;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (state != nullptr && IsPrivateMessage(msg)) {
        const std::shared_ptr<const CMessageWindow::Handler> handler = state->handler;
        if (handler) (*handler)(msg, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HINSTANCE ThisModule() {
    // The module holding this code (the DLL when linked into one), not the host's executable.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WindowProc), &module);
    return module;
}

// The window class lives while a window of it does. A DLL's classes outlive its unloading, and a class
// left behind would point at code that is gone; the name carries the module address for the same reason.
std::mutex g_classMutex;
int g_classUsers = 0;  // guarded by g_classMutex

std::wstring ClassName() {
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"VexmoraMessageWindow_%p",
                  reinterpret_cast<void*>(ThisModule()));
    return name;
}

bool AcquireClass(const std::wstring& name) {
    const std::lock_guard<std::mutex> lock(g_classMutex);
    if (g_classUsers == 0) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = ThisModule();
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = name.c_str();
        if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    ++g_classUsers;
    return true;
}

void ReleaseClass(const std::wstring& name) {
    const std::lock_guard<std::mutex> lock(g_classMutex);
    if (g_classUsers > 0 && --g_classUsers == 0) UnregisterClassW(name.c_str(), ThisModule());
}

}  // namespace

struct CMessageWindow::Impl {
    std::mutex postMutex;             // a Post and the start of Destroy never overlap
    std::atomic<HWND> hwnd{nullptr};  // read by posting threads
    DWORD ownerThread = 0;
    WindowState state;
};

CMessageWindow::CMessageWindow() : m_pImpl(std::make_unique<Impl>()) {}

CMessageWindow::~CMessageWindow() { Destroy(); }

bool CMessageWindow::Create(const char* title, const WindowRect& rect, Handler handler) {
    if (!handler || IsCreated()) return false;
    std::wstring wideTitle;
    if (!win32::WideFromAnsi(title != nullptr ? title : "", &wideTitle)) return false;
    std::wstring className;
    try {
        className = ClassName();
        m_pImpl->state.handler = std::make_shared<const Handler>(std::move(handler));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!AcquireClass(className)) {
        m_pImpl->state.handler.reset();
        return false;
    }
    // WS_POPUP without WS_VISIBLE: never shown.
    const HWND hwnd =
        CreateWindowExW(0, className.c_str(), wideTitle.c_str(), WS_POPUP, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, nullptr, nullptr, ThisModule(), nullptr);
    if (hwnd == nullptr) {
        const DWORD error = GetLastError();
        ReleaseClass(className);
        m_pImpl->state.handler.reset();
        SetLastError(error);  // the caller may report why
        return false;
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_pImpl->state));
    m_pImpl->ownerThread = GetCurrentThreadId();
    m_pImpl->hwnd.store(hwnd);
    return true;
}

void CMessageWindow::Destroy(const Handler& discard) {
    HWND hwnd = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_pImpl->postMutex);
        hwnd = m_pImpl->hwnd.exchange(nullptr);  // from here on every Post fails
    }
    if (hwnd == nullptr) return;
    // Posted messages would go down with the window's queue; whoever owns what they carry gets them.
    MSG msg{};
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
        if (IsPrivateMessage(msg.message) && discard) discard(msg.message, msg.wParam, msg.lParam);
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    m_pImpl->state.handler.reset();
    try {
        ReleaseClass(ClassName());
    } catch (const std::bad_alloc&) {
        // The class stays registered; a later Create reuses it.
    }
}

bool CMessageWindow::IsCreated() const { return m_pImpl->hwnd.load() != nullptr; }

bool CMessageWindow::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!IsPrivateMessage(msg)) return false;
    const std::lock_guard<std::mutex> lock(m_pImpl->postMutex);
    const HWND hwnd = m_pImpl->hwnd.load();
    return hwnd != nullptr && PostMessageW(hwnd, msg, wParam, lParam) != 0;
}

int CMessageWindow::PumpMessages(std::uint32_t timeoutMs) {
    const HWND hwnd = m_pImpl->hwnd.load();
    if (hwnd == nullptr || GetCurrentThreadId() != m_pImpl->ownerThread) return 0;
    MSG msg{};
    const DWORD start = GetTickCount();
    // Wake-ups for other windows or thread messages do not end the wait early. Without
    // MWMO_INPUTAVAILABLE the wait ends only on input newer than the last peek, so a message left queued
    // for another window does not make it spin.
    while (!PeekMessageW(&msg, hwnd, 0, 0, PM_NOREMOVE)) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs) return 0;
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs - waited, QS_ALLINPUT, 0);
    }
    int handled = 0;
    while (m_pImpl->hwnd.load() == hwnd && PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
        if (IsPrivateMessage(msg.message)) ++handled;
        DispatchMessageW(&msg);
    }
    return handled;
}

void* CMessageWindow::NativeHandle() const { return m_pImpl->hwnd.load(); }

}  // namespace vx
