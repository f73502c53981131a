/*
 * Provides a lock that the thread holding it may enter again. Each Enter needs its own Leave
 * before another thread can get in. The pthread mutex stays hidden in Impl.
 */
#include "platform/Lock.h"

#include <pthread.h>

namespace vx {

struct CCriticalSection::Impl {
    pthread_mutex_t mutex;
};

CCriticalSection::CCriticalSection() : m_pImpl(std::make_unique<Impl>()) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_pImpl->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CCriticalSection::~CCriticalSection() { pthread_mutex_destroy(&m_pImpl->mutex); }

void CCriticalSection::Enter() { pthread_mutex_lock(&m_pImpl->mutex); }

void CCriticalSection::Leave() { pthread_mutex_unlock(&m_pImpl->mutex); }

}  // namespace vx
