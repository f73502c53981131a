/*
 * Holds the trace facility's shared state, switched off and empty until it is started, with the
 * locks and the socket behind accessor functions.
 */
#include "trace/DebugGlobals.h"

namespace vx {

const char* const g_build_date = __DATE__;
const char* const g_build_time = __TIME__;

std::atomic<int> g_init_count{0};
std::atomic<int> g_file_enable{0};
std::atomic<int> g_network_enable{0};
std::atomic<int> g_showfileline{0};

char g_monitor_ip[kDebugMonitorIpSize] = {};
std::uint32_t g_monitor_address = 0;
char g_debugfilepath[kDebugFolderSize] = {};
char g_start_time[kDebugStartTimeSize] = {};
char g_log_name_part[kDebugLogNamePartSize] = {};

std::unique_ptr<char[]> g_log_buffer;
DebugFilePtr g_log_fp;
int g_log_records = 0;
int g_log_index = 0;
int g_log_day = 0;
int g_trace_cs_deleted = 1;

CCriticalSection& DebugTraceLock() {
    // Built on the first call, which the language makes thread-safe, so even tracing during static
    // initialisation finds a constructed lock.
    static CCriticalSection cs;
    return cs;
}

CCriticalSection& DebugSocketLock() {
    static CCriticalSection cs;
    return cs;
}

CUdpSocket& DebugTraceSocket() {
    static CUdpSocket socket;
    return socket;
}

}  // namespace vx
