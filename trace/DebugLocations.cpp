/*
 * Decides where the trace facility looks for its configuration and puts its log files, and whether
 * a super-user process may use what it finds there. It also supplies the clock, the random part of
 * log file names and the stream buffer. Tests can replace these through the setters at the end,
 * and each supplier looks at its replacement first. The replaced paths and name part are plain
 * variables without a lock, so they may change only while the facility is stopped.
 */
#include "trace/DebugLocations.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/Random.h"
#include "platform/Storage.h"
#include "platform/User.h"
#include "trace/DebugGlobals.h"
#include "trace/debug_util.h"

namespace vx {

namespace {

// Seam state. Written by tests while the facility is stopped; the clock is read by tracing threads.
std::atomic<DebugClockFn> g_test_clock{nullptr};
std::atomic<void*> g_test_clock_context{nullptr};
std::atomic<bool> g_test_fail_alloc{false};
// While true, both the paths and the default folder come from the test, even when they are empty.
bool g_test_locations = false;
std::vector<std::string> g_test_config_paths;
std::string g_test_default_folder;
// Empty means no replacement, so a test cannot use it to imitate a failed draw.
std::string g_test_name_part;

// The stderr line for an entry the super-user does not take; true when it may be taken.
bool MayUse(FsTrust trust, const char* what, const std::string& path) {
    const char* why = nullptr;
    switch (trust) {
        case FsTrust::kLink: why = "is a link"; break;
        case FsTrust::kForeignOwner: why = "is not owned by root"; break;
        case FsTrust::kOthersMayWrite: why = "is writable by group or others"; break;
        case FsTrust::kTrusted:
        case FsTrust::kMissing: return true;  // nothing there that another user made
    }
    std::fprintf(stderr, "vexmora trace: %s %s %s: ignored\n", what, path.c_str(), why);
    return false;
}

}  // namespace

bool DebugMayUseFile(const CFileHandle& file, const std::string& path) {
    // An ordinary user skips the check and its message. The trust is asked of the open file, not
    // of its path, so swapping the name afterwards changes nothing; path serves the message only.
    return !RunsAsSuperUser() || MayUse(FsTrustOf(file), "configuration", path);
}

bool DebugMayUseFolder(const std::string& path, bool followLink) {
    return !RunsAsSuperUser() || MayUse(FsTrustOf(path, followLink), "log folder", path);
}

std::vector<std::string> DebugConfigPaths() {
    if (g_test_locations) return g_test_config_paths;
#ifdef _WIN32
    return {"c:\\player_dbg.cfg", "d:\\player_dbg.cfg", "e:\\player_dbg.cfg"};
#else
    std::vector<std::string> paths{"/etc/vexmora/player_dbg.cfg"};
    const char* dir = std::getenv("VEXMORA_TRACE_DIR");
    // An empty variable must add nothing, or the path would become "/player_dbg.cfg" in the root.
    if (dir != nullptr && dir[0] != '\0') paths.push_back(std::string(dir) + "/player_dbg.cfg");
    return paths;
#endif
}

std::string DebugDefaultFolder() {
    if (g_test_locations) return g_test_default_folder;
#ifdef _WIN32
    return "c:";
#else
    const std::string state = UserStateFolder();
    // Without a state folder the line below would yield "/vexmora", directly under the root.
    if (RunsAsSuperUser() || state.empty()) return "/var/log/vexmora";
    return state + "/vexmora";
#endif
}

void DebugPrepareDefaultFolder(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
#else
    if (g_test_locations) return;
    // The search starts at 1 to pass over the root's slash: "/var/log/vexmora" makes "/var", then
    // "/var/log", and the call after the loop makes the whole path.
    for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        (void)FsCreateDirectory(folder.substr(0, at), true);  // most levels exist already
    }
    (void)FsCreateDirectory(folder, true);
#endif
}

std::string DebugLogNamePart() {
    if (!g_test_name_part.empty()) return g_test_name_part;
    // Eight bytes give the 16 digits that fill g_log_name_part with its terminator. An empty part
    // makes DebugFileSinkWrite switch the file sink off.
    return RandomHex(8);
}

bool DebugIsBareDriveRoot(const char* path) {
#ifdef _WIN32
    // A letter and its colon, with or without the root's separator. A one- or two-letter relative name
    // is not a drive, even though its first letter may name one.
    if (path == nullptr || path[0] == '\0' || path[1] != ':') return false;
    // The order of the tests keeps the reads inside the string: path[3] is looked at only once
    // path[2] is a separator.
    return path[2] == '\0' || ((path[2] == '\\' || path[2] == '/') && path[3] == '\0');
#else
    (void)path;
    return false;
#endif
}

LocalTime DebugLocalTime() {
    // Loaded once into a local, so a reset between the test and the call cannot lead to a call
    // through null.
    const DebugClockFn fn = g_test_clock.load();
    if (fn != nullptr) return fn(g_test_clock_context.load());
    return GetLocalTimeNow();
}

std::unique_ptr<char[]> DebugAllocStreamBuffer() {
    if (g_test_fail_alloc.load()) return nullptr;
    // A failed allocation gives null instead of an exception; DebugFileSinkWrite drops its records
    // while there is no buffer.
    return std::unique_ptr<char[]>(new (std::nothrow) char[kDebugStreamBufferSize]);
}

}  // namespace vx

void DebugSetClockForTesting(DebugClockFn fn, void* context) {
    // The context goes in before the function, so a tracing thread that sees the new function also
    // finds its context.
    vx::g_test_clock_context.store(context);
    vx::g_test_clock.store(fn);
}

void DebugSetLocationsForTesting(const char* const* configPaths, int count, const char* defaultFolder) {
    vx::g_test_config_paths.clear();
    // A null array or a count of 0 leaves the list empty, and null entries are skipped. The texts
    // are copied, so the caller may free its own.
    for (int i = 0; configPaths != nullptr && i < count; ++i) {
        if (configPaths[i] != nullptr) vx::g_test_config_paths.emplace_back(configPaths[i]);
    }
    vx::g_test_default_folder = defaultFolder != nullptr ? defaultFolder : "";
    vx::g_test_locations = true;
}

// Restores the paths and the default folder only; the clock, the allocation switch and the name
// part keep their test values.
void DebugResetLocationsForTesting() {
    vx::g_test_locations = false;
    vx::g_test_config_paths.clear();
    vx::g_test_default_folder.clear();
}

void DebugFailAllocationForTesting(bool fail) { vx::g_test_fail_alloc.store(fail); }

void DebugSetLogNamePartForTesting(const char* part) { vx::g_test_name_part = part != nullptr ? part : ""; }
