// How many cores this process may run on: its CPU affinity (taskset, a container's cpuset), which the
// standard library's hardware_concurrency does not see.
#pragma once

#include <string>

namespace vx::tool {

// The count of a CPU list as Linux writes it ("0-3,8,10-11"); 0 when it cannot be read.
unsigned CountCpuList(const std::string& list);
// From /proc/self/status; hardware_concurrency (at least 1) when that says nothing.
unsigned UsableCores();

}  // namespace vx::tool
