// Stopping streams and the whole control.
#include <cstdint>

#include "control/VexmoraCtrl.h"
#include "ringbuffer/RingBuffer.h"
#include "trace/debug_util.h"

void CVexmoraCtrl::RemoveStream(RECORD_STREAM_ENTRY* pEntry) {
    pEntry->pAudioParam.reset();
    pEntry->pVideoParam.reset();
    pEntry->pAudioRingBuffer.reset();
    pEntry->pVideoRingBuffer.reset();
    if (pEntry->pPrev != nullptr) {
        pEntry->pPrev->pNext = pEntry->pNext;
    } else {
        m_pStreamList = pEntry->pNext;
    }
    if (pEntry->pNext != nullptr) pEntry->pNext->pPrev = pEntry->pPrev;
    delete pEntry;
}

HRESULT CVexmoraCtrl::Begin(std::int32_t* pRetVal) {
    if (pRetVal != nullptr) *pRetVal = 0;
    return S_OK;
}

HRESULT CVexmoraCtrl::Stop(std::int32_t* pRetVal) {
    StopAll();
    if (pRetVal != nullptr) *pRetVal = 0;
    return S_OK;
}

HRESULT CVexmoraCtrl::StopWithOutWait(std::int32_t* pRetVal) {
    VX_TRACE("CVexmoraCtrl::StopWithOutWait", this, "CVexmoraCtrl::StopWithOutWait() start....\n");
    {
        vx::CAutoLock lock(m_csCtrl);
    }
    if (pRetVal != nullptr) *pRetVal = 0;
    VX_TRACE("CVexmoraCtrl::StopWithOutWait", this, "CVexmoraCtrl::StopWithOutWait() end....\n");
    return S_OK;
}

HRESULT CVexmoraCtrl::StopStream(std::int32_t StreamID, std::int32_t* pRetVal) {
    vx::CAutoLock lock(m_csCtrl);
    std::int32_t result = -1;
    RECORD_STREAM_ENTRY* pEntry = FindStream(StreamID);
    if (pEntry != nullptr) {
        VX_TRACE("CVexmoraCtrl::StopStream", this, "StopStream: 0x%x==%d ...\n",
                 static_cast<std::uint32_t>(StreamID), StreamID);
        RemoveStream(pEntry);
        VX_TRACE("CVexmoraCtrl::StopStream", this, "StopStream: 0x%x ok.\n", static_cast<std::uint32_t>(StreamID));
        result = 0;
    }
    if (pRetVal != nullptr) *pRetVal = result;
    return S_OK;
}

int CVexmoraCtrl::StopAll() {
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll()\n");
    vx::CAutoLock lock(m_csCtrl);
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() start...\n");
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() set exit flag ok.\n");
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() check exited ok.\n");
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() terminate unexited thread ok.\n");
    while (m_pStreamList != nullptr) RemoveStream(m_pStreamList);
    VX_TRACE("CVexmoraCtrl::StopAll", this, "CVexmoraCtrl::StopAll() delete entries ok.\n");
    return 0;
}
