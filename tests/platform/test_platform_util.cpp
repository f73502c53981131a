/*
 * Binary-exact file access and a polling wait for the platform tests.
 */
#include "test_platform_util.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/Storage.h"
#include "platform/Time.h"

namespace vx::test {

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitUntil(const std::function<bool()>& done, std::uint32_t maxMs) {
    // Counts nominal sleeps, not clock time: maxMs 12 checks at 0, 5 and 10, then once more after
    // the loop. With maxMs 0, done() still runs once.
    for (std::uint32_t waited = 0; waited < maxMs; waited += 5) {
        if (done()) return true;
        SleepMs(5);
    }
    return done();
}

}  // namespace vx::test
