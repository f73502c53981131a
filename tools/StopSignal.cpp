/*
 * Notes SIGINT or SIGTERM in a global that callers poll, so the handler does nothing but one
 * store.
 */
#include "tools/StopSignal.h"

#include <csignal>

namespace vxtool {

namespace {

// 0 until a signal arrives; a later one overwrites it.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int signal) { g_signal = signal; }

}  // namespace

void InstallStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

int StopSignalReceived() { return static_cast<int>(g_signal); }

const char* StopSignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

}  // namespace vxtool
