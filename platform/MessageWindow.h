// The control's message window: records posted from any thread are handled on the owner's thread.
//
// Windows: a hidden WS_POPUP window; Post is PostMessageW and the handler runs when the owner's thread
// pumps messages (its own loop, or PumpMessages). POSIX: a queue owned by the creating thread, drained by
// PumpMessages, which the host calls on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vx {

struct WindowRect {
    int left;
    int top;
    int right;
    int bottom;
};

class CMessageWindow {
public:
    // Runs on the owner's thread for every posted message, in posting order.
    using Handler = std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

    CMessageWindow();
    ~CMessageWindow();  // Destroy()
    CMessageWindow(const CMessageWindow&) = delete;
    CMessageWindow& operator=(const CMessageWindow&) = delete;

    // Owner's thread. Creates the hidden window. false when it could not be created.
    bool Create(const char* title, const WindowRect& rect, Handler handler);

    // Owner's thread. Messages still queued are handed to discard (may be empty), then the window goes.
    void Destroy(const Handler& discard = {});

    bool IsCreated() const;

    // Any thread. msg must be a private message (WM_USER 0x400 to 0xBFFF, see MessageRange.h); others are
    // refused. false when the message could not be queued (no window, or the queue refused it): the caller
    // still owns whatever wParam points to.
    bool Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    // Owner's thread. Handles every message waiting now; waits up to timeoutMs for the first one when none
    // waits. Returns the number handled.
    int PumpMessages(std::uint32_t timeoutMs = 0);

    // Windows: the HWND; POSIX: an opaque non-null value while created.
    void* NativeHandle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace vx
