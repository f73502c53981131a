/*
 * Wraps a Windows CRITICAL_SECTION: the thread holding it may Enter again, and needs one Leave per
 * Enter before another thread gets in.
 */
#include "platform/Lock.h"

#include <windows.h>

namespace vx {

struct CCriticalSection::Impl {
    CRITICAL_SECTION cs;
};

CCriticalSection::CCriticalSection() : m_pImpl(std::make_unique<Impl>()) { InitializeCriticalSection(&m_pImpl->cs); }

CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_pImpl->cs); }

void CCriticalSection::Enter() { EnterCriticalSection(&m_pImpl->cs); }

void CCriticalSection::Leave() { LeaveCriticalSection(&m_pImpl->cs); }

}  // namespace vx
