/*
 * Gives fractional milliseconds from an arbitrary start, so only differences between readings mean
 * anything.
 */
#include "tools/input/Clock.h"

#include <chrono>

namespace vx::tool {

double CSteadyClock::NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vx::tool
