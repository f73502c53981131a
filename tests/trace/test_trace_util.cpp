/*
 * Gives each trace test an isolated facility whose configuration, log folder and time the test
 * controls. SetUp installs the test's own search path, default folder and clock before Start
 * writes the configuration and calls DebugInit, which reads it. The time is a global behind a
 * mutex: tests change it through SetTestClock, and the facility reads it through ReadTestClock.
 * After a run, LogFile, ReadFile and Records turn the log into a list of records to compare.
 */
#include "test_trace_util.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "trace/DebugGlobals.h"
#include "trace/debug_util.h"

namespace vx::test {

namespace {

std::mutex g_clock_mutex;
vx::LocalTime g_clock = TestTime(2015, 2, 10, 14, 28, 15);

// Returns a copy made under the lock, so a tracing thread cannot see a time that is half replaced.
// The context argument is unused, which is why SetUp passes null.
vx::LocalTime ReadTestClock(void*) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    return g_clock;
}

}  // namespace

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, from which Records makes an empty list.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

vx::LocalTime TestTime(int year, int month, int day, int hour, int minute, int second) {
    return vx::LocalTime{year, month, day, hour, minute, second, 0};
}

void SetTestClock(const vx::LocalTime& time) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    g_clock = time;
}

std::filesystem::path LogFile(const std::filesystem::path& folder, const char* date, const char* start, int index) {
    const std::string head = std::string("VX_") + date + "_" + start + "_" + std::to_string(index) + "_";
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length is checked first: 16 hex digits plus 4 characters of ".log". The underscore
        // ending head keeps index 1 from matching a file of index 10.
        if (name.size() == head.size() + 16 + 4 && name.rfind(head, 0) == 0 &&
            name.find_first_not_of("0123456789abcdef", head.size()) == head.size() + 16 &&
            name.substr(head.size() + 16) == ".log") {
            found.push_back(it->path());
        }
    }
    return found.size() == 1 ? found[0] : folder / (head + "none.log");
}

std::vector<std::string> Records(const std::string& text) {
    // A record begins with the tag; one ends where "\r\nVX:" starts the next.
    std::vector<std::string> records;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t next = text.find("\r\nVX:", begin);
        // The 2 keeps the line break with the record it ends: "VX:a\r\nVX:b\r\n" gives "VX:a\r\n"
        // and "VX:b\r\n".
        const std::size_t end = next == std::string::npos ? text.size() : next + 2;
        records.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return records;
}

void TraceTest::SetUp() {
    ASSERT_EQ(vx::g_init_count.load(), 0);
    std::filesystem::create_directories(DefaultFolder());
    const std::string config = ConfigPath().string();
    const char* paths[] = {config.c_str()};
    const std::string fallback = DefaultFolder().string();
    DebugSetLocationsForTesting(paths, 1, fallback.c_str());
    SetTestClock(TestTime(2015, 2, 10, 14, 28, 15));
    DebugSetClockForTesting(ReadTestClock, nullptr);
}

void TraceTest::TearDown() {
    while (vx::g_init_count.load() > 0) DebugRelease();
    // An unbalanced release leaves the count at -1, which the loop above does not touch; the next
    // SetUp asserts 0.
    vx::g_init_count.store(0);
    DebugSetClockForTesting(nullptr, nullptr);
    DebugFailAllocationForTesting(false);
    DebugResetLocationsForTesting();
}

void TraceTest::Start(const std::string& config) {
    WriteFile(ConfigPath(), config);
    DebugInit();
}

}  // namespace vx::test
