/*
 * Reads the process's allowed CPUs from the kernel's status file and counts them. The parser's 0
 * for an unreadable list makes the caller fall back to the standard library's figure.
 */
#include "tools/session/Cores.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace vx::tool {

unsigned CountCpuList(const std::string& list) {
    unsigned count = 0;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        unsigned first = 0, last = 0;
        char dash = 0;
        std::istringstream p(part);
        if (!(p >> first)) return 0;
        // No further character means a single core, such as "8".
        if (p >> dash) {
            if (dash != '-' || !(p >> last) || last < first) return 0;
        } else {
            last = first;
        }
        // Both ends count: "0-3,8,10-11" adds 4, 1 and 2, giving 7.
        count += last - first + 1;
    }
    return count;
}

unsigned UsableCores() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const std::string key = "Cpus_allowed_list:";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        std::string list;
        value >> list;
        if (const unsigned n = CountCpuList(list)) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace vx::tool
