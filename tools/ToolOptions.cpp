/*
 * Parses the command line into options, then checks them in two steps: value ranges first, then
 * whether recording options were mixed with a repair. Parsing writes straight into the result's
 * options, so these may be partly filled when an error is returned. The run flag is set only at
 * the very end, which makes every earlier return an exit with a message.
 */
#include "tools/ToolOptions.h"

#include <CLI/CLI.hpp>

namespace vxtool {

namespace {

// Values the control would take but that cannot give a useful recording: refused before anything starts.
std::string CheckValues(const CToolOptions& o) {
    // The first failing test gives the message: --pre 3601 with --streams 0 reports only --pre. A
    // pre-record time of 0 is allowed.
    if (o.m_pre < 0 || o.m_pre > 3600) return "--pre must be between 0 and 3600 seconds";
    if (o.m_duration < 1) return "--duration must be at least 1 second";
    if (o.m_max_file < 1) return "--max-file must be at least 1 second";
    if (o.m_streams < 1 || o.m_streams > 64) return "--streams must be between 1 and 64";
    if (o.m_out.empty()) return "--out must name a folder";
    return {};
}

}  // namespace

CParseResult ParseToolOptions(const std::vector<std::string>& args) {
    CParseResult result;
    CToolOptions& o = result.m_options;
    CLI::App app{"Records a video file or camera URL through the Vexmora recorder into AVI files.\n"
                 "Without --input it records the bundled sample, looped like a live camera.",
                 "vexmora-record"};
    // Must come before the options are added, since each takes over these defaults when it is
    // created; the help then shows the initial member values.
    app.option_defaults()->always_capture_default();
    app.add_option("--input", o.m_input, "File or URL FFmpeg can open (default: the bundled sample)");
    app.add_option("--out", o.m_out, "Storage folder; created when missing");
    app.add_option("--pre", o.m_pre, "Pre-record seconds before the recording begins");
    app.add_option("--duration", o.m_duration, "Total seconds of each recording");
    app.add_option("--max-file", o.m_max_file, "Longest file, in seconds");
    app.add_option("--stream-type", o.m_stream_type,
                   "Number at the end of the file names (1 or 2; other values: chosen by picture size)");
    app.add_option("--streams", o.m_streams, "Streams fed from the same input, one recording each");
    app.add_flag("--loop", o.m_loop, "Replay a file input endlessly, with time stamps that keep rising");
    app.add_flag("--json", o.m_json, "One JSON object per event and a final summary on standard output");
    app.add_flag("--discard", o.m_discard,
                 "Check each file as soon as it ends, keep its figures for the summary and delete it, so that "
                 "the disk holds only the files being written (load runs); a file that fails the check is kept");
    CLI::Option* repair =
        app.add_option("--repair", o.m_repair,
                       "Record nothing: finish the temporary files (*.avi.tmp) a killed recording left in PATH, a "
                       "file or a folder (with its stream-<n> folders), keeping every whole frame; complete files "
                       "and files a running process holds open are left alone")
            ->type_name("PATH");

    // An empty args has no program name to skip, so the range collapses to nothing instead of
    // stepping past the end.
    std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    std::vector<std::string> reversed(rest.rbegin(), rest.rend());  // CLI11 takes them last first
    try {
        // Has to precede the ParseError handler, because CallForHelp derives from ParseError and
        // would be caught there as an error. The exit code keeps its default of 0.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.m_message = app.help();
        return result;
    } catch (const CLI::ParseError& e) {
        result.m_exit_code = 2;
        result.m_message = e.what();
        return result;
    }
    std::string problem = CheckValues(o);
    // Counts what was typed, not the values, so defaults such as --pre 3 raise no complaint. A
    // conflict replaces the message from CheckValues, and the last name in the list that was given
    // wins: --input with --loop names --loop. --json is not listed and stays allowed.
    if (repair->count() > 0) {
        // Repairing opens no input and records nothing: recording options given with it are a mistake.
        for (const char* name : {"--input", "--out", "--pre", "--duration", "--max-file", "--stream-type",
                                 "--streams", "--loop", "--discard"})
            if (app.get_option(name)->count() > 0)
                problem = std::string("--repair records nothing: ") + name + " does not go with it";
        if (o.m_repair.empty()) problem = "--repair must name a file or folder";
    }
    if (!problem.empty()) {
        result.m_exit_code = 2;
        result.m_message = problem;
        return result;
    }
    if (o.m_input.empty()) o.m_loop = true;  // the sample is a few seconds long: it stands for a live camera
    result.m_run = true;
    return result;
}

}  // namespace vxtool
