// DebugTrace and the start and stop of the facility.
#include "trace/debug_util.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "platform/Udp.h"
#include "trace/DebugGlobals.h"
#include "trace/DebugLocations.h"
#include "trace/DebugRecord.h"
#include "trace/DebugSinks.h"

namespace {

std::atomic<DebugCaptureFn> g_capture{nullptr};
std::atomic<void*> g_capture_context{nullptr};

// Reads the whole configuration file and applies it. false when no file opens or it cannot be read.
bool LoadConfigFile() {
    using namespace vx;
    DebugFilePtr fp;
    std::string chosen;
    for (const std::string& path : DebugConfigPaths()) {
        // Only a regular file (a link to one is fine): a FIFO or device would block the control's creation.
        CFileHandle file;
        if (!FsOpenExistingFile(path, false, &file, true) || !DebugMayUseFile(file, path)) continue;
        fp.reset(FsStreamFromFile(std::move(file), "rb"));
        if (fp) {
            chosen = path;
            break;
        }
    }
    if (!fp) return false;
    // Read up to one byte more than a configuration may hold, to tell a longer one (a sparse file of
    // gigabytes, say) without reading it whole.
    std::unique_ptr<char[]> text(new (std::nothrow) char[kDebugConfigMaxSize + 2]);
    if (!text) return false;
    const std::size_t got = std::fread(text.get(), 1, kDebugConfigMaxSize + 1, fp.get());
    if (got > kDebugConfigMaxSize) {
        std::fprintf(stderr, "vexmora trace: configuration %s is longer than %zu bytes: ignored\n", chosen.c_str(),
                     kDebugConfigMaxSize);
        return false;
    }
    text[got] = '\0';
    DebugParseConfig(text.get());
    return true;
}

}  // namespace

int DebugTrace(const char* function, const char* file, int line, int /*level: carried, never consulted*/,
               const void* object, const char* format, ...) {
    using namespace vx;
    const DebugCaptureFn capture = g_capture.load();
    const bool toFile = g_file_enable.load() != 0;
    const bool toNetwork = g_network_enable.load() != 0;
    if (!toFile && !toNetwork && capture == nullptr) return -1;

    // Buffers of the call itself: tracing allocates nothing.
    char message[kDebugMessageSize];
    message[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
        va_end(args);
    }
    if (capture != nullptr) capture(g_capture_context.load(), function, object, message);
    if (!toFile && !toNetwork) return -1;

    const LocalTime time = DebugLocalTime();
    char header[kDebugHeaderSize];
    DebugFormatHeader(header, sizeof header, time, object, CurrentThreadId());
    char record[kDebugMessageSize];
    const std::size_t length =
        DebugFormatRecord(record, sizeof record, g_showfileline.load() != 0, message, function, file, line, header);

    if (toFile) DebugFileSinkWrite(time, record, length);
    if (!toNetwork) return 0;
    return DebugUdpSinkSend(record, length);
}

int DebugInit() {
    using namespace vx;
    const int count = g_init_count.fetch_add(1) + 1;
    if (count > 1) {
        DebugTrace("DebugInit", __FILE__, __LINE__, 0, nullptr, "DebugInit() count=%d!", count);
        return 0;
    }
    {
        CAutoLock lock(DebugTraceLock());
        if (!g_log_buffer) g_log_buffer = DebugAllocStreamBuffer();
        g_trace_cs_deleted = 0;
    }
    SocketLayerStartup();
    DebugInitLoad();
    return 0;
}

int DebugInitLoad() {
    using namespace vx;
    bool loaded = false;
    {
        CAutoLock traceLock(DebugTraceLock());
        CAutoLock socketLock(DebugSocketLock());
        g_file_enable.store(0);
        g_network_enable.store(0);
        g_showfileline.store(0);
        g_monitor_ip[0] = '\0';
        g_debugfilepath[0] = '\0';
        DebugCloseLogFile();
        g_log_records = 0;
        g_log_day = 0;
        g_log_index = 0;
        DebugTraceSocket().Close();
        DebugFormatStartTime(g_start_time, sizeof g_start_time, DebugLocalTime());
        const std::string namePart = DebugLogNamePart().substr(0, kDebugLogNamePartSize - 1);
        namePart.copy(g_log_name_part, namePart.size());
        g_log_name_part[namePart.size()] = '\0';
        // Without its stream buffer the facility stays off for this start, quietly.
        if (g_log_buffer) loaded = LoadConfigFile();
    }
    // The monitor is looked up once, outside the locks (a resolver may be slow); a host that has no IPv4
    // address leaves the network sink off instead of sending to a wrong address.
    bool refused = false;
    char monitor[kDebugMonitorIpSize] = "127.0.0.1";
    if (loaded && g_network_enable.load() != 0) {
        {
            CAutoLock socketLock(DebugSocketLock());
            if (g_monitor_ip[0] != '\0') std::snprintf(monitor, sizeof monitor, "%s", g_monitor_ip);
        }
        std::uint32_t address = 0;
        refused = !ResolveIpv4(monitor, &address);
        CAutoLock socketLock(DebugSocketLock());
        g_monitor_address = address;
        if (refused) g_network_enable.store(0);
    }
    if (loaded) {
        DebugTrace("DebugInitLoad", __FILE__, __LINE__, 0, nullptr, "%s Build %s %s\r\n", kDebugTag, g_build_date,
                   g_build_time);
    }
    if (refused) {
        DebugTrace("DebugInitLoad", __FILE__, __LINE__, 0, nullptr,
                   "monitor_ip=%s has no IPv4 address: network trace off\r\n", monitor);
    }
    return 0;
}

int DebugRelease() {
    using namespace vx;
    const int count = g_init_count.fetch_sub(1) - 1;
    if (count > 0) return 0;
    if (count < 0) {
        DebugTrace("DebugRelease", __FILE__, __LINE__, 0, nullptr, "DebugRelease() count=%d,", count);
        return 0;
    }
    DebugTrace("DebugRelease", __FILE__, __LINE__, 0, nullptr, "DebugRelease %s %s %s\n", kDebugTag, g_build_date,
               g_build_time);
    g_file_enable.store(0);
    g_network_enable.store(0);
    {
        CAutoLock lock(DebugTraceLock());
        DebugCloseLogFile();
        // Freed only after the file that used it is closed.
        g_log_buffer.reset();
        g_trace_cs_deleted = 1;
    }
    {
        CAutoLock lock(DebugSocketLock());
        DebugTraceSocket().Close();
    }
    SocketLayerCleanup();
    return 0;
}

void DebugSetCaptureForTesting(DebugCaptureFn fn, void* context) {
    g_capture_context.store(context);
    g_capture.store(fn);
}
