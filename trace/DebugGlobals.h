// Process-wide state of the trace facility, shared by its source files (and inspected by its tests).
//
// Locking: g_trace_cs guards the log file state, the log folder and the start time; g_socket_cs guards
// the socket and the monitor address. The switches are atomics: they are written by DebugInit and
// DebugRelease on the host's thread and read by every tracing thread without a lock. When both locks are
// needed, g_trace_cs is taken first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/Lock.h"
#include "platform/Udp.h"
#include "platform/UniqueFile.h"

namespace vx {

constexpr const char kDebugTag[] = "VX";                    // first field of every record, log file name and banner
constexpr std::uint16_t kDebugUdpPort = 3000;               // destination port of every datagram
constexpr int kDebugRecordsPerFile = 50000;                 // counted records that close a log file
constexpr std::size_t kDebugMessageSize = 10240;            // message and record buffers; 10239 characters each
constexpr std::size_t kDebugHeaderSize = 256;               // time/object/thread header
constexpr std::size_t kDebugStreamBufferSize = 20480;       // allocated for the log file's stream
constexpr std::size_t kDebugStreamBufferUsed = 20470;       // handed to setvbuf
constexpr std::uint64_t kDebugDriveRootMinFree = 20971520;  // a bare drive root needs more free bytes
constexpr std::size_t kDebugMonitorIpSize = 32;
constexpr std::size_t kDebugFolderSize = 256;
constexpr std::size_t kDebugStartTimeSize = 64;
constexpr std::size_t kDebugIntValueSize = 256;    // room of an integer value before conversion
constexpr std::size_t kDebugLogNamePartSize = 17;  // the random part of this start's log file names
constexpr std::size_t kDebugConfigMaxSize = 8192;  // a longer configuration file is not read at all
// Room for a log file's full name: any accepted folder plus the longest name part fits, so a name is
// never cut (a cut name would write somewhere nobody asked for).
constexpr std::size_t kDebugLogNameSize = 512;

// Build date and time of the facility, as the banners print them ("Feb 10 2015", "14:28:15").
extern const char* const g_build_date;
extern const char* const g_build_time;

extern std::atomic<int> g_init_count;      // DebugInit calls not yet matched by DebugRelease
extern std::atomic<int> g_file_enable;     // non-zero: records go to the log file
extern std::atomic<int> g_network_enable;  // non-zero: records go out as datagrams
extern std::atomic<int> g_showfileline;    // non-zero: long records with function, file and line

extern char g_monitor_ip[kDebugMonitorIpSize];  // g_socket_cs; empty: 127.0.0.1
extern std::uint32_t g_monitor_address;         // g_socket_cs; g_monitor_ip resolved at the start
extern char g_debugfilepath[kDebugFolderSize];  // g_trace_cs; folder of the log files
extern char g_start_time[kDebugStartTimeSize];  // g_trace_cs; "hhmmss" of the configuration load
// g_trace_cs; 16 random hexadecimal digits drawn at the configuration load, part of every log file name of
// the start, so that nobody can plant anything under a coming name; empty when none could be drawn.
extern char g_log_name_part[kDebugLogNamePartSize];

using DebugFilePtr = vx::CUniqueFile;

// The stream buffer is declared before the file so that, at process exit, the file is closed (and
// flushed through the buffer) before the buffer goes.
extern std::unique_ptr<char[]> g_log_buffer;  // g_trace_cs; the log file's stream buffer, or none
extern DebugFilePtr g_log_fp;                 // g_trace_cs; the open log file, or none
extern int g_log_records;                     // g_trace_cs; records counted for the current file
extern int g_log_index;                       // g_trace_cs; number of the current file within its day
extern int g_log_day;                         // g_trace_cs; day of month of the previous filed record
extern int g_trace_cs_deleted;                // 1 while the facility is not started

// The locks live for the whole process: a thread still tracing while the last DebugRelease runs must
// never meet a deleted lock.
CCriticalSection& DebugTraceLock();   // g_trace_cs
CCriticalSection& DebugSocketLock();  // g_socket_cs
CUdpSocket& DebugTraceSocket();       // g_trace_socket; guarded by g_socket_cs

}  // namespace vx
