// vexmora-record: records files or camera URLs through the Vexmora recorder into AVI files.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/User.h"
#include "tools/feed/VexmoraRecorder.h"
#include "tools/input/Clock.h"
#include "tools/input/RtspInput.h"
#include "tools/options/ToolOptions.h"
#include "tools/repair/RepairCommand.h"
#include "tools/report/Console.h"
#include "tools/report/Reporter.h"
#include "tools/session/Cores.h"
#include "tools/session/RecordSession.h"
#include "tools/session/StopSignal.h"

namespace {

// The bundled sample: beside the sources in a build tree, under share/vexmora once installed (also when
// the package was installed to another prefix than the one it was built for).
std::string FindSample() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> candidates{VX_SAMPLE_SOURCE, VX_SAMPLE_INSTALLED};
    if (!ec) candidates.push_back(self.parent_path().parent_path() / "share/vexmora/sample.mov");
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

// --repair: nothing is recorded and no input is opened. Paths are shown relative to the folder repaired
// (a file's own folder when a file is named).
int Repair(const vx::tool::CToolOptions& opt) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(opt.m_repair, ec).lexically_normal();
    if (ec) path = opt.m_repair;
    std::string shown = path.string();
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    const std::string base = fs::is_directory(shown, ec) ? shown : fs::path(shown).parent_path().string();
    vx::tool::CReporter reporter(std::cout, std::cerr, opt.m_json, false, base);
    return vx::tool::RunRepair(shown, reporter);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vx::tool::CParseResult parsed = vx::tool::ParseToolOptions(args);
    if (!parsed.m_run) {
        if (parsed.m_exit_code == 0) {
            std::cout << parsed.m_message;
        } else {
            std::cerr << "vexmora-record: " << parsed.m_message << " (see --help)" << std::endl;
        }
        return parsed.m_exit_code;
    }
    vx::tool::CToolOptions& opt = parsed.m_options;
    if (!opt.m_repair.empty()) return Repair(opt);
    // The recorder reports files by the folder it was given: an absolute one makes every path usable.
    std::error_code ec;
    std::string out = std::filesystem::absolute(opt.m_out, ec).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (!ec) opt.m_out = out;
    // Before anything is made: the recordings, their folders and their temporary files.
    if (opt.m_umask >= 0) (void)vx::SetCreationMask(opt.m_umask);
    vx::tool::InstallStopSignals();
    vx::tool::CReporter reporter(std::cout, std::cerr, opt.m_json, vx::tool::StdoutIsTerminal(), opt.m_out);

    std::vector<vx::tool::CInputEntry> inputs = opt.m_inputs;
    if (inputs.empty()) {
        const std::string sample = FindSample();
        if (sample.empty()) {
            reporter.Error("the bundled sample is missing; give an input with --input");
            return vx::tool::kExitFailed;
        }
        inputs.push_back(vx::tool::CInputEntry{sample, "sample"});
    }
    std::vector<vx::tool::CSessionInput> sessionInputs;
    for (const vx::tool::CInputEntry& entry : inputs) {
        vx::tool::CSessionInput in;
        in.m_name = entry.m_name;
        in.m_url = entry.m_url;
        // One input records into the storage folder itself, several each into a folder of its name.
        in.m_folder = inputs.size() == 1 ? opt.m_out : opt.m_out + "/" + entry.m_name;
        // Every network source may be down, stall or be lost; only those that send at their own pace go unpaced.
        in.m_live = vx::tool::IsNetworkSource(entry.m_url);
        in.m_paced = !vx::tool::IsLiveSource(entry.m_url);
        vx::tool::CInputOptions o;
        o.m_loop = opt.m_loop;
        o.m_timeout_s = opt.m_timeout;
        o.m_rtsp_transport = opt.m_rtsp_transport;
        o.m_rtsp_client = opt.m_rtsp_client;
        in.m_open = [url = entry.m_url, o](std::function<bool()> interrupted,
                                           std::string* error) -> std::unique_ptr<vx::tool::IFrameSource> {
            vx::tool::CInputOptions mine = o;
            mine.m_interrupted = [interrupted] { return vx::tool::StopSignalReceived() != 0 || interrupted(); };
            return vx::tool::OpenInput(url, mine, error);
        };
        sessionInputs.push_back(std::move(in));
    }

    vx::tool::CVexmoraRecorder recorder;
    if (!recorder.Ok()) {
        reporter.Error("the recorder could not start");
        return vx::tool::kExitFailed;
    }
    vx::tool::CSteadyClock clock;
    vx::tool::CSessionHooks hooks;
    hooks.m_stop_signal = vx::tool::StopSignalReceived;
    hooks.m_signal_name = [](int s) { return std::string(vx::tool::StopSignalName(s)); };
    hooks.m_feed_threads = vx::tool::UsableCores();
    vx::tool::CRecordSession session(opt, std::move(sessionInputs), recorder, reporter, clock, hooks);
    const int code = session.Run();
    if (const int signal = vx::tool::StopSignalReceived(); signal != 0 && code == vx::tool::kExitFailed) {
        return 128 + signal;  // stopped while opening
    }
    return code;
}
