// Lifecycle of the control and the bridge that brings record threads' notifications to the host's thread.
#include "control/VexmoraCtrl.h"

#include <new>
#include <string>

#include "platform/Bstr.h"
#include "platform/Udp.h"
#include "trace/debug_util.h"

namespace {

constexpr const char* kWindowTitle = "KORVAN_AVI_RECORDER";
constexpr vx::WindowRect kWindowRect{0, 0, 100, 100};

// FinalConstruct's failures, as HRESULTs: the window could not be created (the platform layer does not
// hand out the system's error number), or no memory for the tasks' link.
constexpr HRESULT kErrorWindow = static_cast<HRESULT>(0x80004005u);  // E_FAIL
constexpr HRESULT kErrorMemory = static_cast<HRESULT>(0x8007000Eu);  // E_OUTOFMEMORY

// Frees records of notifications that will never be handled: the window goes with them still queued.
void DiscardQueued(std::uint32_t uMsg, std::uintptr_t wParam, std::intptr_t) {
    if (uMsg == WM_RECORD_PROCESS && wParam != 0) {
        FreeRecordProcessMsg(reinterpret_cast<RECORD_PROCESS_MSG_ENTRY*>(wParam));
    }
}

struct RecordDeleter {
    void operator()(RECORD_PROCESS_MSG_ENTRY* entry) const { FreeRecordProcessMsg(entry); }
};

}  // namespace

CVexmoraCtrl::CVexmoraCtrl() = default;

CVexmoraCtrl::~CVexmoraCtrl() {
    if (!m_bReleased) FinalRelease();
}

HRESULT CVexmoraCtrl::FinalConstruct() {
    vx::SocketLayerStartup();  // the trace facility's UDP output needs it; its result does not matter
    m_bSocketLayerStarted = true;
    DebugInit();
    m_bTraceHeld = true;

    try {
        m_pHostLink = std::make_shared<CRecordHostLink>(this);
    } catch (const std::bad_alloc&) {
        return kErrorMemory;
    }

    const bool created = m_window.Create(kWindowTitle, kWindowRect,
                                         [this](std::uint32_t uMsg, std::uintptr_t wParam, std::intptr_t lParam) {
                                             OnWindowMessage(uMsg, wParam, lParam);
                                         });
    return created ? S_OK : kErrorWindow;
}

void CVexmoraCtrl::FinalRelease() {
    if (m_bReleased) return;
    m_bReleased = true;

    VX_TRACE("CVexmoraCtrl::FinalRelease", this, "FinalRelease(): begin StopAll()...\n");
    StopAll();
    VX_TRACE("CVexmoraCtrl::FinalRelease", this, "FinalRelease(): after StopAll()...\n");

    // An abandoned record thread may still post or check storage: from here on it is told the control
    // is gone. Detach waits for a call in progress, so nothing posts into a window being destroyed.
    if (m_pHostLink) m_pHostLink->Detach();
    if (m_window.IsCreated()) m_window.Destroy(DiscardQueued);

    if (m_bTraceHeld) {
        DebugRelease();
        m_bTraceHeld = false;
    }
    if (m_bSocketLayerStarted) {
        vx::SocketLayerCleanup();
        m_bSocketLayerStarted = false;
    }
}

bool CVexmoraCtrl::PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) {
    if (entry == nullptr) return false;
    if (!m_window.Post(WM_RECORD_PROCESS, reinterpret_cast<std::uintptr_t>(entry), 0)) return false;
    if (m_posted_wakeup) {
        try {
            m_posted_wakeup();
        } catch (...) {  // the notification is queued all the same; a host's failure never ends a recording
        }
    }
    return true;
}

int CVexmoraCtrl::PumpMessages(std::uint32_t timeoutMs) {
    if (!m_window.IsCreated()) return 0;
    return m_window.PumpMessages(timeoutMs);
}

void CVexmoraCtrl::OnWindowMessage(std::uint32_t uMsg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (uMsg != WM_RECORD_PROCESS) return;
    bool bHandled = true;
    OnRecordProcessMsg(uMsg, wParam, lParam, bHandled);
}

std::intptr_t CVexmoraCtrl::OnRecordProcessMsg(std::uint32_t, std::uintptr_t wParam, std::intptr_t, bool& bHandled) {
    bHandled = true;
    // Owns the record from here on, whatever happens while the sinks run.
    const std::unique_ptr<RECORD_PROCESS_MSG_ENTRY, RecordDeleter> record(
        reinterpret_cast<RECORD_PROCESS_MSG_ENTRY*>(wParam));
    if (!record) return 0;

    std::string text;
    try {
        text = vx::MultiByteFromBstr(record->bstrStoragePath);
    } catch (const std::bad_alloc&) {
        text.clear();  // the traces go without the path; the event still carries it
    }

    if (record->nType == 1) {
        VX_TRACE("CVexmoraCtrl::OnRecordProcessMsg", this, "Fire process begin event, record file %s\n", text.c_str());
        Fire_ProcessBegin(record->nFileID, record->bstrStoragePath);
        VX_TRACE("CVexmoraCtrl::OnRecordProcessMsg", this, "after Fire process begin event. file %s\n", text.c_str());
    } else {
        VX_TRACE("CVexmoraCtrl::OnRecordProcessMsg", this, "Fire process end event, record file %s\n", text.c_str());
        Fire_ProcessEnd(record->nFileID, record->bstrStoragePath);
        VX_TRACE("CVexmoraCtrl::OnRecordProcessMsg", this, "after Fire process end event. file %s\n", text.c_str());
    }
    return 0;
}
