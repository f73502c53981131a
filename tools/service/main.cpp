// vexmora-recorder: the recorder service. Cameras from a YAML file, buffered around the clock, recorded
// continuously or on events asked for over an HTTP API, with retention of the storage.
extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/service/Config.h"
#include "tools/service/Credentials.h"
#include "tools/service/Service.h"
#include "tools/session/StopSignal.h"
#include "vexmora/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: vexmora-recorder --config FILE [--check]\n"
    "  --config FILE  the service's configuration (YAML)\n"
    "  --check        only check the configuration: exit 0 when it is sound, 2 when not\n"
    "  --version      print the version and exit\n";

std::atomic<bool> g_hangup{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may set only a lock-free atomic");

extern "C" void OnHangup(int) { g_hangup.store(true); }

// FFmpeg's own messages may name a camera's URL: they pass the credential mask like every other line.
extern "C" void MaskedAvLog(void* avcl, int level, const char* format, va_list args) {
    // FFmpeg's levels grow with verbosity, and a callback of one's own replaces the default one,
    // so the level filter has to be applied here.
    if (level > av_log_get_level()) return;
    char line[1024];
    // Set anew for each message, so each gets its context prefix, even one that continues a line.
    // Text beyond the buffer is cut off, still terminated.
    int prefix = 1;
    av_log_format_line(avcl, level, format, args, line, sizeof line, &prefix);
    std::fputs(vx::service::MaskedText(line).c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string configPath;
    bool check = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // As the last argument, --config has no value and falls through to the unknown-argument
        // branch. Given twice, the later path wins.
        if ((args[i] == "--config" || args[i] == "-c") && i + 1 < args.size()) {
            configPath = args[++i];
        } else if (args[i] == "--check") {
            check = true;
        } else if (args[i] == "--version") {
            // Answers at once, without looking at the arguments after it; --check only sets a
            // flag, so it may stand before or after --config.
            std::cout << "vexmora-recorder " << VEXMORA_VERSION << "\n";
            return 0;
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "vexmora-recorder: unknown argument " << args[i] << "\n" << kUsage;
            return vx::service::kExitConfig;
        }
    }
    if (configPath.empty()) {
        std::cerr << "vexmora-recorder: --config FILE is required\n" << kUsage;
        return vx::service::kExitConfig;
    }
    vx::service::CConfigResult loaded = vx::service::LoadConfigFile(configPath);
    if (!loaded.m_config) {
        std::cerr << "vexmora-recorder: " << loaded.m_error << std::endl;
        return vx::service::kExitConfig;
    }
    // Leaves before the log callback, the signal handlers and the service are set up: a check does
    // no more than load the file.
    if (check) {
        std::cout << "vexmora-recorder: " << configPath << " is sound (" << loaded.m_config->m_cameras.size()
                  << " cameras)" << std::endl;
        return 0;
    }
    // Set before the service is built, so that FFmpeg's messages during its construction are
    // masked too.
    av_log_set_callback(MaskedAvLog);
    vx::tool::InstallStopSignals();
    // Without a handler SIGHUP would end the process; here it only raises the flag.
    std::signal(SIGHUP, OnHangup);
    vx::service::CLog log(std::cout, std::cerr);
    vx::service::CService service(std::move(*loaded.m_config), log, vx::tool::StopSignalReceived,
                                  [] { return g_hangup.exchange(false); });
    return service.Run();
}
