/*
 * Routes these forms of new and delete through malloc and free, and consults a per-thread plan
 * before each allocation. CFailScope sets the thread-local state that ShouldFail reads and counts
 * in; a chosen request yields null, which AllocateOrThrow turns into std::bad_alloc. With no scope
 * on the calling thread, requests go straight to malloc.
 */
#include "test_fault_alloc.h"

#include <cstdlib>
#include <new>

namespace {

struct State {
    vx::test::alloc::Plan plan;
    int seen = 0;
    int failed = 0;
};
thread_local State* t_state = nullptr;

bool ShouldFail(std::size_t n, bool array, bool throwing) {
    State* s = t_state;
    if (s == nullptr || s->plan.array != array || s->plan.throwing != throwing) return false;
    if (n < s->plan.minSize || n > s->plan.maxSize) return false;
    const int k = s->seen++;
    // With skip 2 and count 1, matching requests 0 and 1 succeed, 2 fails, and 3 onwards succeed
    // again.
    if (k < s->plan.skip || k >= s->plan.skip + s->plan.count) return false;
    ++s->failed;
    return true;
}

// Every form allocates with malloc and frees with free, so the sanitizers see matching pairs.
void* Allocate(std::size_t n, bool array, bool throwing) {
    if (ShouldFail(n, array, throwing)) return nullptr;
    // malloc(0) may return null, which would read as a failure.
    return std::malloc(n == 0 ? 1 : n);
}

void* AllocateOrThrow(std::size_t n, bool array) {
    void* p = Allocate(n, array, true);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace vx::test::alloc {

// The State is allocated while t_state is still null, so the plan can't fail or count it.
CFailScope::CFailScope(const Plan& plan) { t_state = new State{plan, 0, 0}; }
CFailScope::~CFailScope() {
    State* s = t_state;
    t_state = nullptr;
    delete s;
}
// Reads the calling thread's state, so another thread gets 0.
int CFailScope::Failed() const { return t_state != nullptr ? t_state->failed : 0; }

}  // namespace vx::test::alloc

void* operator new(std::size_t n) { return AllocateOrThrow(n, false); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, true); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, false, false); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, true, false); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
