#include "tools/session/StopSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace vx::tool {

namespace {

// Read by the feeding threads as well (their blocking reads poll it): an atomic, lock-free and so safe to
// set from a signal handler.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may set only a lock-free atomic");

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;  // the interrupted code may be about to read it
    g_signal.store(signal);
    errno = saved;
}

}  // namespace

void InstallStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

int StopSignalReceived() { return g_signal.load(); }

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}

}  // namespace vx::tool
