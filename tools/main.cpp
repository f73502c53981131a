// vexmora-record: records a file or camera URL through the Vexmora recorder into AVI files.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/Clock.h"
#include "tools/Console.h"
#include "tools/MediaInput.h"
#include "tools/RecordSession.h"
#include "tools/RepairCommand.h"
#include "tools/Reporter.h"
#include "tools/StopSignal.h"
#include "tools/ToolOptions.h"
#include "tools/VexmoraRecorder.h"

namespace {

// The bundled sample: beside the sources in a build tree, under share/vexmora once installed (also when
// the package was installed to another prefix than the one it was built for).
std::string FindSample() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> candidates{VX_SAMPLE_SOURCE, VX_SAMPLE_INSTALLED};
    if (!ec) candidates.push_back(self.parent_path().parent_path() / "share/vexmora/sample.mov");
    for (const fs::path& candidate : candidates)
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    return {};
}

std::string Describe(const vxtool::CInputDescription& d, const std::string& input) {
    std::string text = "input " + input + ": " + d.m_video.m_codec + " " + std::to_string(d.m_video.m_width) + "x" +
                       std::to_string(d.m_video.m_height) + " " + std::to_string(d.m_video.m_framerate) + " fps";
    if (d.m_audio)
        text += ", audio " + d.m_audio->m_codec + " " + std::to_string(d.m_audio->m_samplerate) + " Hz " +
                std::to_string(d.m_audio->m_channels) + " ch";
    else
        text += ", no audio";
    return text;
}

// --repair: nothing is recorded and no input is opened. Paths are shown relative to the folder repaired
// (a file's own folder when a file is named).
int Repair(const vxtool::CToolOptions& opt) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(opt.m_repair, ec).lexically_normal();
    if (ec) path = opt.m_repair;
    std::string shown = path.string();
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    const std::string base = fs::is_directory(shown, ec) ? shown : fs::path(shown).parent_path().string();
    vxtool::CReporter reporter(std::cout, std::cerr, opt.m_json, false, base);
    return vxtool::RunRepair(shown, reporter);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vxtool::CParseResult parsed = vxtool::ParseToolOptions(args);
    if (!parsed.m_run) {
        if (parsed.m_exit_code == 0) {
            std::cout << parsed.m_message;
        } else {
            std::cerr << "vexmora-record: " << parsed.m_message << " (see --help)" << std::endl;
        }
        return parsed.m_exit_code;
    }
    vxtool::CToolOptions& opt = parsed.m_options;
    if (!opt.m_repair.empty()) return Repair(opt);
    // The recorder reports files by the folder it was given: an absolute one makes every path usable.
    std::error_code ec;
    std::string out = std::filesystem::absolute(opt.m_out, ec).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (!ec) opt.m_out = out;
    vxtool::InstallStopSignals();
    vxtool::CReporter reporter(std::cout, std::cerr, opt.m_json, vxtool::StdoutIsTerminal(), opt.m_out);

    std::string input = opt.m_input;
    if (input.empty()) {
        input = FindSample();
        if (input.empty()) {
            reporter.Error("the bundled sample is missing; give an input with --input");
            return vxtool::kExitFailed;
        }
    }
    std::string error;
    auto media = vxtool::CMediaInput::Open(input, opt.m_loop, [] { return vxtool::StopSignalReceived() != 0; },
                                           &error);
    if (!media) {
        if (const int signal = vxtool::StopSignalReceived()) return 128 + signal;  // stopped while opening
        reporter.Error(error);
        return vxtool::kExitFailed;
    }
    reporter.Info(Describe(media->Description(), input));

    vxtool::CVexmoraRecorder recorder;
    if (!recorder.Ok()) {
        reporter.Error("the recorder could not start");
        return vxtool::kExitFailed;
    }
    vxtool::CSteadyClock clock;
    vxtool::CSessionHooks hooks;
    hooks.m_stop_signal = vxtool::StopSignalReceived;
    hooks.m_signal_name = [](int s) { return std::string(vxtool::StopSignalName(s)); };
    vxtool::CRecordSession session(opt, media->Description(), *media, recorder, reporter, clock, hooks);
    return session.Run();
}
