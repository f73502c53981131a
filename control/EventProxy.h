// The control's outgoing events and the array of host sinks that receive them.
//
// Host's thread only: connections and firing happen on the thread that owns the control, so the array
// takes no lock. A sink may connect or disconnect from inside an event it receives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Types.h"

// A host's event sink (Linux hosts implement it; the COM frame adapts IDispatch sinks to it).
// The StoragePath handed to an event belongs to the caller and lives for the call only.
class IVexmoraCtrlEvents {
public:
    virtual ~IVexmoraCtrlEvents() = default;
    virtual void ProcessBegin(std::int32_t FileID, BSTR StoragePath) = 0;
    virtual void ProcessEnd(std::int32_t FileID, BSTR StoragePath) = 0;
    // Declared for hosts that implement the whole event interface; the recorder never raises it.
    virtual void RequestMediaParam(std::int32_t /*StreamID*/, std::int32_t /*MediaType*/) {}
};

// Sinks sit in a growable array of slots: 4 at the first Advise, doubled whenever every slot is taken.
// A freed slot is reused by the next Advise, so a later sink may be called before an earlier one.
class CProxy_IVexmoraCtrlEvents {
public:
    static constexpr int kAdviseLimit = -1;    // array cannot grow (COM maps to CONNECT_E_ADVISELIMIT)
    static constexpr int kNoConnection = -2;   // cookie names no occupied slot (CONNECT_E_NOCONNECTION)
    static constexpr int kCannotConnect = -3;  // no sink given (COM maps to CONNECT_E_CANNOTCONNECT)

    CProxy_IVexmoraCtrlEvents() = default;
    ~CProxy_IVexmoraCtrlEvents() = default;
    CProxy_IVexmoraCtrlEvents(const CProxy_IVexmoraCtrlEvents&) = delete;
    CProxy_IVexmoraCtrlEvents& operator=(const CProxy_IVexmoraCtrlEvents&) = delete;

    // 0 and the slot's 1-based number in *pCookie (when pCookie is not null); a negative code otherwise.
    int Advise(std::shared_ptr<IVexmoraCtrlEvents> sink, std::uint32_t* pCookie);
    // 0, or kNoConnection. The sink is released; one being called right now stays alive until it returns.
    int Unadvise(std::uint32_t cookie);

    // Deliver the event to every sink connected when firing starts, in slot order, before returning.
    // Each sink gets its own copy of StoragePath; a sink that throws does not stop the others.
    void Fire_ProcessBegin(std::int32_t FileID, BSTR StoragePath);
    void Fire_ProcessEnd(std::int32_t FileID, BSTR StoragePath);

private:
    enum class EventKind { Begin, End };
    void Fire(EventKind kind, std::int32_t FileID, BSTR StoragePath);

    std::vector<std::shared_ptr<IVexmoraCtrlEvents>> m_vec;  // the slots; null = free
};
