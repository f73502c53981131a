// Recursive lock: the owning thread may enter it again.
#pragma once

#include <memory>

namespace vx {

class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Any thread.
    void Enter();
    void Leave();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// Holds a CCriticalSection for the scope that names it.
class [[nodiscard]] CAutoLock {
public:
    explicit CAutoLock(CCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CAutoLock() { m_cs.Leave(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCriticalSection& m_cs;
};

}  // namespace vx
