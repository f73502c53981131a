// Allocation failures on demand. The fault test executables replace the global operator new and delete
// (all forms) so that a test can make chosen allocations of its own thread fail: a nothrow new returns
// null, a throwing new throws std::bad_alloc. Allocations are picked by size and form, so the test names
// the real allocation site (sizeof of the record it allocates) instead of a seam in the code under test.
#pragma once

#include <cstddef>

namespace vx::test::alloc {

struct Plan {
    std::size_t minSize = 0;  // sizes in [minSize, maxSize] are candidates
    std::size_t maxSize = 0;
    bool array = false;     // new[] rather than new
    bool throwing = false;  // the throwing form rather than the nothrow one
    int skip = 0;           // candidates that still succeed first
    int count = 1;          // candidates that then fail
};

// While it lives, allocations of the thread that made it follow the plan. One per thread at a time.
class CFailScope {
public:
    explicit CFailScope(const Plan& plan);
    ~CFailScope();
    CFailScope(const CFailScope&) = delete;
    CFailScope& operator=(const CFailScope&) = delete;
    int Failed() const;  // allocations failed so far
};

// A plan for exactly one size.
inline Plan Exactly(std::size_t size, bool array = false, bool throwing = false, int count = 1) {
    Plan p;
    p.minSize = p.maxSize = size;
    p.array = array;
    p.throwing = throwing;
    p.count = count;
    return p;
}

}  // namespace vx::test::alloc
