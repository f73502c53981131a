#include "control/EventProxy.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "platform/Bstr.h"

namespace {

constexpr std::size_t kFirstSlots = 4;

}  // namespace

int CProxy_IVexmoraCtrlEvents::Advise(std::shared_ptr<IVexmoraCtrlEvents> sink, std::uint32_t* pCookie) {
    if (!sink) return kCannotConnect;
    std::size_t slot = 0;
    while (slot < m_vec.size() && m_vec[slot]) ++slot;
    if (slot == m_vec.size()) {
        const std::size_t grown = m_vec.empty() ? kFirstSlots : m_vec.size() * 2;
        if (grown > UINT32_MAX) return kAdviseLimit;  // the cookie must still name the slot
        try {
            m_vec.resize(grown);
        } catch (const std::bad_alloc&) {
            return kAdviseLimit;
        } catch (const std::length_error&) {
            return kAdviseLimit;
        }
    }
    m_vec[slot] = std::move(sink);
    if (pCookie != nullptr) *pCookie = static_cast<std::uint32_t>(slot + 1);
    return 0;
}

int CProxy_IVexmoraCtrlEvents::Unadvise(std::uint32_t cookie) {
    if (cookie == 0 || cookie > m_vec.size() || !m_vec[cookie - 1]) return kNoConnection;
    // A sink being called at this moment is held by the firing loop's copy.
    m_vec[cookie - 1].reset();
    return 0;
}

void CProxy_IVexmoraCtrlEvents::Fire_ProcessBegin(std::int32_t FileID, BSTR StoragePath) {
    Fire(EventKind::Begin, FileID, StoragePath);
}

void CProxy_IVexmoraCtrlEvents::Fire_ProcessEnd(std::int32_t FileID, BSTR StoragePath) {
    Fire(EventKind::End, FileID, StoragePath);
}

void CProxy_IVexmoraCtrlEvents::Fire(EventKind kind, std::int32_t FileID, BSTR StoragePath) {
    // Sinks that connect during the walk wait for the next event; the array may grow under us, so it is
    // indexed afresh for every slot.
    const std::size_t n = m_vec.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= m_vec.size()) break;
        const std::shared_ptr<IVexmoraCtrlEvents> sink = m_vec[i];
        if (!sink) continue;
        vx::CBstr copy(StoragePath != nullptr ? vx::BstrAllocLen(StoragePath, vx::BstrLen(StoragePath)) : nullptr);
        // Without memory for the copy the sink still learns of the file, from the caller's string.
        BSTR arg = (copy.Get() != nullptr) ? copy.Get() : StoragePath;
        try {
            if (kind == EventKind::Begin) {
                sink->ProcessBegin(FileID, arg);
            } else {
                sink->ProcessEnd(FileID, arg);
            }
        } catch (...) {
            // A failing sink must not keep the event from the others, nor escape into the host's call.
        }
    }
}
