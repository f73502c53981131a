// The diagnostic trace facility: one call, DebugTrace, feeding a daily log file and a UDP monitor.
//
// Process-wide and safe to call from any thread. Both sinks are off unless a configuration file
// (player_dbg.cfg) was found when the facility was first started.
#pragma once

#include <cstdint>

#include "platform/Time.h"

// Returns -1 when no sink is enabled or the datagram was not sent whole, 0 otherwise.
int DebugTrace(const char* function, const char* file, int line, int level, const void* object, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

int DebugInit();
int DebugRelease();
int DebugInitLoad();
int DebugParseConfig(const char* text);
int DebugPathExists(const char* path);

// Trace from inside a named operation at level 0; the source file and line are the caller's.
#define VX_TRACE(function, object, ...) DebugTrace(function, __FILE__, __LINE__, 0, object, __VA_ARGS__)

// Test seam: every formatted message is handed to fn (with the function name and object), whether or not
// a sink is enabled. fn runs on the tracing thread, inside no lock of the facility. nullptr removes it.
using DebugCaptureFn = void (*)(void* context, const char* function, const void* object, const char* message);
void DebugSetCaptureForTesting(DebugCaptureFn fn, void* context);

// Test seam: the facility's local time (record headers, day change, log file names, start time) comes from
// fn instead of the system clock. fn runs on the tracing thread. nullptr restores the system clock.
using DebugClockFn = vx::LocalTime (*)(void* context);
void DebugSetClockForTesting(DebugClockFn fn, void* context);

// Test seam: the configuration files DebugInitLoad tries (in order) and the log folder used when the
// configuration names no usable one, instead of the platform's. Call while the facility is stopped.
void DebugSetLocationsForTesting(const char* const* configPaths, int count, const char* defaultFolder);
void DebugResetLocationsForTesting();

// Test seam: while fail is true, the log file's stream buffer cannot be allocated.
void DebugFailAllocationForTesting(bool fail);

// Test seam: the random part of the log file names of the next starts is part instead of drawn (nullptr or
// "" draws again). Call while the facility is stopped.
void DebugSetLogNamePartForTesting(const char* part);
