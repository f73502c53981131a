// Placeholder until the full facility lands: formats the message and feeds the test capture only.
#include "trace/debug_util.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<DebugCaptureFn> g_capture{nullptr};
std::atomic<void*> g_capture_context{nullptr};
}  // namespace

int DebugTrace(const char* function, const char*, int, int, const void* object, const char* format, ...) {
    DebugCaptureFn fn = g_capture.load();
    if (fn == nullptr) return -1;
    char message[10240];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fn(g_capture_context.load(), function, object, message);
    return -1;
}

int DebugInit() { return 0; }
int DebugRelease() { return 0; }
int DebugInitLoad() { return 0; }
int DebugParseConfig(const char*) { return 0; }
int DebugPathExists(const char*) { return 0; }

void DebugSetCaptureForTesting(DebugCaptureFn fn, void* context) {
    g_capture_context.store(context);
    g_capture.store(fn);
}
