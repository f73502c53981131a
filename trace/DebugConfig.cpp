// DebugParseConfig and DebugPathExists: the configuration's settings and the log folder probe.
#include "trace/DebugConfig.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Lock.h"
#include "platform/Storage.h"
#include "trace/DebugGlobals.h"
#include "trace/DebugLocations.h"
#include "trace/debug_util.h"

namespace vx {

namespace {

void CopyCut(char* to, std::size_t room, const char* from, std::size_t length) {
    if (room == 0) return;
    if (length > room - 1) length = room - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

bool IsAtoiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int IntSetting(const char* text, const char* key) {
    char value[kDebugIntValueSize];
    if (DebugFindValue(text, key, value, sizeof value) != DebugKeyState::kValue) return 0;
    return DebugAtoi(value);
}

}  // namespace

DebugKeyState DebugFindValue(const char* text, const char* key, char* value, std::size_t room) {
    if (room > 0) value[0] = '\0';
    if (text == nullptr || key == nullptr) return DebugKeyState::kAbsent;
    const char* found = std::strstr(text, key);
    if (found == nullptr) return DebugKeyState::kAbsent;
    const char* begin = found + std::strlen(key);
    const char* end = std::strchr(begin, ';');
    if (end == nullptr) return DebugKeyState::kNoValue;
    CopyCut(value, room, begin, static_cast<std::size_t>(end - begin));
    return DebugKeyState::kValue;
}

int DebugAtoi(const char* text) {
    if (text == nullptr) return 0;
    while (IsAtoiSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Accumulated as a magnitude in 64 bits and clamped, so no digit string can overflow.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace vx

int DebugParseConfig(const char* text) {
    using namespace vx;
    // The folder and the monitor address are read by tracing threads under these locks.
    CAutoLock traceLock(DebugTraceLock());
    CAutoLock socketLock(DebugSocketLock());

    g_file_enable.store(IntSetting(text, "file="));
    g_network_enable.store(IntSetting(text, "network="));
    // "level=" is carried by every call but consulted nowhere.

    char ip[kDebugMonitorIpSize];
    switch (DebugFindValue(text, "monitor_ip=", ip, sizeof ip)) {
        case DebugKeyState::kAbsent: g_monitor_ip[0] = '\0'; break;
        case DebugKeyState::kNoValue: CopyCut(g_monitor_ip, sizeof g_monitor_ip, "127.0.0.1", 9); break;
        case DebugKeyState::kValue: CopyCut(g_monitor_ip, sizeof g_monitor_ip, ip, std::strlen(ip)); break;
    }

    const std::string fallback = DebugDefaultFolder();
    CopyCut(g_debugfilepath, sizeof g_debugfilepath, fallback.c_str(), fallback.size());
    char folder[kDebugFolderSize];
    if (DebugFindValue(text, "debugfilepath=", folder, sizeof folder) == DebugKeyState::kValue) {
        // One level only; it may well exist already.
        (void)FsCreateDirectory(folder);
        if (DebugPathExists(folder) != 0 && DebugMayUseFolder(folder, true)) {
            CopyCut(g_debugfilepath, sizeof g_debugfilepath, folder, std::strlen(folder));
        }
    }
    if (g_file_enable.load() != 0 && fallback == g_debugfilepath) {
        DebugPrepareDefaultFolder(fallback);
        // A default folder that someone else made beforehand gets no log files: there is nowhere else to go.
        if (!DebugMayUseFolder(fallback, false)) g_file_enable.store(0);
    }

    g_showfileline.store(IntSetting(text, "showfileline="));
    // "autodelete=" is consulted nowhere: no log file is ever deleted.
    return 0;
}

int DebugPathExists(const char* path) {
    using namespace vx;
    if (path == nullptr) return 0;
    const std::string folder(path);
    std::uint64_t freeBytes = 0;
    // Windows asks the drive root of the first character, POSIX the path itself: either way a path on no
    // existing volume fails here.
    if (!StorageFreeBytes(StorageQueryRoot(folder), &freeBytes)) return 0;
    if (DebugIsBareDriveRoot(path) && freeBytes > kDebugDriveRootMinFree) return 1;
    return FsIsDirectory(folder) ? 1 : 0;
}
