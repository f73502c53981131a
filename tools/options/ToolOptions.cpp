/*
 * Turns the argument list into options to run with, or into a text and an exit code. The parser
 * writes most values straight into the result's options, while URLs, the list file's path and the
 * mask are held as plain text and worked on afterwards. The later checks share one problem string
 * and run in a fixed order, each only while it is empty: mask, list file, names, ranges. A repair
 * request is judged last and may replace what they found. Only a command line that passes all of
 * this sets m_run.
 */
#include "tools/options/ToolOptions.h"

#include <CLI/CLI.hpp>

#include <fstream>

#include "vexmora/Version.h"

namespace vx::tool {

namespace {

// Values the control would take but that cannot give a useful recording: refused before anything starts.
std::string CheckValues(const CToolOptions& o) {
    // The first value out of range decides the message, so one problem is told at a time.
    if (o.m_pre < 0 || o.m_pre > 3600) return "--pre must be between 0 and 3600 seconds";
    if (o.m_duration < 1) return "--duration must be at least 1 second";
    if (o.m_max_file < 1) return "--max-file must be at least 1 second";
    if (o.m_streams < 1 || o.m_streams > kMaxStreams) {
        return "--streams must be between 1 and " + std::to_string(kMaxStreams);
    }
    // The casts rely on the check above: m_streams is at least 1 here, so no negative number
    // becomes a huge unsigned one. 300 inputs with 4 streams each make 1200, over 1024, and are
    // refused. Without inputs the product is 0 and passes; the sample's streams are already
    // bounded by the check above.
    if (o.m_inputs.size() * static_cast<std::size_t>(o.m_streams) > static_cast<std::size_t>(kMaxStreams)) {
        return "at most " + std::to_string(kMaxStreams) + " streams in one process (inputs times --streams)";
    }
    if (o.m_timeout < 1 || o.m_timeout > 3600) return "--timeout must be between 1 and 3600 seconds";
    if (o.m_reconnect < -1) return "--reconnect must be -1 (no limit), 0 (never) or a number of attempts";
    if (o.m_out.empty()) return "--out must name a folder";
    return {};
}

// The text of an --inputs file, read up to one byte more than a list may hold. Empty when it is fine, else
// the problem.
std::string ReadInputList(const std::string& path, std::string* text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "--inputs: cannot read " + path;
    // The extra byte tells a list of exactly kMaxInputListBytes from a longer one without reading
    // the rest of it.
    text->assign(kMaxInputListBytes + 1, '\0');
    f.read(&(*text)[0], static_cast<std::streamsize>(text->size()));
    // A file shorter than the buffer sets the end and fail flags, which is the usual case here, so
    // only bad() counts as a read error.
    if (f.bad()) return "--inputs: cannot read " + path;
    // Cuts off the zero bytes that filled the buffer beyond what was read.
    text->resize(static_cast<std::size_t>(f.gcount()));
    if (text->size() > kMaxInputListBytes) {
        return "--inputs " + path + " is longer than " + std::to_string(kMaxInputListBytes) + " bytes";
    }
    return {};
}

// An octal mask of up to four digits ("027", "0077"); -1 when text is none.
int ParseUmask(const std::string& text) {
    // Four octal digits stay below 4096, so the sum below cannot overflow.
    if (text.empty() || text.size() > 4) return -1;
    int mask = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return -1;
        mask = mask * 8 + (c - '0');
    }
    // "027" adds up to 2 * 8 + 7 = 23 and is taken. "1000" gives 512, one more than 0777, and is
    // refused although each of its digits is octal.
    return mask <= 0777 ? mask : -1;
}

// The inputs an --inputs file lists, after those given already; empty, or what is wrong with the file.
std::string ReadInputsFile(const std::string& listFile, std::vector<CInputEntry>* inputs) {
    std::string text;
    if (std::string problem = ReadInputList(listFile, &text); !problem.empty()) return problem;
    std::string error;
    std::vector<CInputEntry> listed = ParseInputList(text, &error);
    inputs->insert(inputs->end(), listed.begin(), listed.end());
    // Asked before the empty check: a bad line also makes ParseInputList return an empty list, and
    // would otherwise be told as a file without inputs.
    if (!error.empty()) return "--inputs " + listFile + ": " + error;
    if (listed.empty()) return "--inputs " + listFile + " lists no input";
    return {};
}

// Repairing opens no input and records nothing: recording options given with it are a mistake. The
// problem of the command line so far, unless this one is worse.
std::string RepairConflict(const CLI::App& app, const CToolOptions& o, std::string problem) {
    // count() sees what the command line gave, not defaults. Each name here must be registered in
    // ParseToolOptions under the same spelling, since get_option throws for an unknown one and
    // this runs outside the try block there. When several are given, the last in this list is the
    // one named.
    for (const char* name :
         {"--input", "--inputs", "--out", "--pre", "--duration", "--max-file", "--stream-type", "--streams", "--loop",
          "--discard", "--timeout", "--rtsp-transport", "--rtsp-client", "--reconnect", "--umask"}) {
        if (app.get_option(name)->count() > 0) {
            problem = std::string("--repair records nothing: ") + name + " does not go with it";
        }
    }
    // Comes last so that it wins over the conflicts. An empty m_repair means recording to main, so
    // an empty path must not get through.
    if (o.m_repair.empty()) problem = "--repair must name a file or folder";
    return problem;
}

}  // namespace

// Exit codes, as --help and the README list them.
constexpr const char* kExitCodes =
    "Exit codes: 0 every input recorded its whole time into complete files; 1 nothing could be recorded (no "
    "input opened, or the storage folder or the recorder refused); 2 a bad option; 3 recorded, but a file is "
    "missing, unreadable, unfinished or lacks frames; 4 an input failed to open, stalled, was lost or ended "
    "before its recording's time was up (its files are kept and checked; 4 wins over 3); 130 / 143 stopped "
    "by SIGINT / SIGTERM.";

CParseResult ParseToolOptions(const std::vector<std::string>& args) {
    CParseResult result;
    CToolOptions& o = result.m_options;
    // These three need a second step after parsing: URLs become entries still without a name, the
    // list file has to be read, and the mask is octal text.
    std::vector<std::string> urls;
    std::string listFile;
    std::string umask;
    CLI::App app{
        "Records video files and camera URLs through the Vexmora recorder into AVI files, many at once.\n"
        "Without --input it records the bundled sample, looped like a live camera.",
        "vexmora-record"};
    // Applies only to options added after it, so it has to stay ahead of the first add_option. It
    // makes the help text show each member's initial value as the default.
    app.option_defaults()->always_capture_default();
    app.footer(kExitCodes);
    const std::string version = std::string("vexmora-record ") + VEXMORA_VERSION;
    app.set_version_flag("--version", version, "Print the version and exit");
    app.add_option("--input", urls,
                   "File or URL FFmpeg can open (default: the bundled sample); may be given many times, each "
                   "input records into a folder of its own (DIR/input-<n>) when there are several")
        ->type_name("FILE|URL");
    app.add_option("--inputs", listFile,
                   "A file of inputs, one a line: URL or path, then optionally a name for its folder "
                   "(letters, digits, . _ -); # starts a comment line")
        ->type_name("FILE");
    app.add_option("--out", o.m_out, "Storage folder; created when missing");
    app.add_option("--pre", o.m_pre, "Pre-record seconds before the recording begins");
    app.add_option("--duration", o.m_duration, "Total seconds of each recording");
    app.add_option("--max-file", o.m_max_file,
                   "Longest file, in seconds. Each file also reaches back --pre + 1 s before its start for "
                   "its first key frame, so it may run that much past --max-file");
    app.add_option("--stream-type", o.m_stream_type,
                   "Number at the end of the file names (1 or 2; other values: chosen by picture size)");
    app.add_option("--streams", o.m_streams, "Streams fed from each input, one recording each");
    app.add_option("--timeout", o.m_timeout,
                   "Network inputs: seconds an open may wait for the source, and a source that sends no frames "
                   "this long is lost. "
                   "A live source silent for 2 s (or half this, when shorter) has stalled: its files are closed "
                   "and a new recording begins when frames come again");
    // IsMember refuses other values during parsing, which ends in the ParseError handler below;
    // CheckValues therefore does not test them again.
    app.add_option("--rtsp-transport", o.m_rtsp_transport, "RTSP over tcp or udp")
        ->check(CLI::IsMember({"tcp", "udp"}));
    app.add_option("--rtsp-client", o.m_rtsp_client,
                   "RTSP over TCP through the tool's own client (builtin) or FFmpeg's (libavformat), for a camera "
                   "that does not get along with the first; UDP always goes through libavformat")
        ->check(CLI::IsMember({"builtin", "libavformat"}));
    app.add_option("--reconnect", o.m_reconnect,
                   "Network inputs: attempts in a row to open a source that does not answer (at the start too) or "
                   "to reopen a lost one, with a growing wait between them (-1: no limit while its recording's "
                   "time lasts; 0: the first failure ends its input)");
    app.add_option("--umask", umask,
                   "File mode creation mask for the recordings and their folders, in octal (default: the "
                   "process's). Files are readable by everyone under the usual 022: a service should record "
                   "with 027 (or 077)")
        ->type_name("OCTAL");
    app.add_flag("--loop", o.m_loop, "Replay a file input endlessly, with time stamps that keep rising");
    app.add_flag("--json", o.m_json, "One JSON object per event and a final summary on standard output");
    app.add_flag("--discard", o.m_discard,
                 "Check each file as soon as it ends, keep its figures for the summary and delete it, so that "
                 "the disk holds only the files being written (load runs); a file that fails the check is kept");
    // The handle is kept because m_repair is empty both when the option is absent and when its
    // path is empty; count() tells the two apart.
    CLI::Option* repair =
        app.add_option("--repair", o.m_repair,
                       "Record nothing: finish the temporary files (*.avi.tmp) a killed recording left in PATH, a "
                       "file or a folder (with its stream-<n> folders), keeping every whole frame; complete files "
                       "and files a running process holds open are left alone")
            ->type_name("PATH");

    // Drops the program name. With one argument or none both iterators are the end, and rest is
    // empty.
    std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    std::vector<std::string> reversed(rest.rbegin(), rest.rend());  // CLI11 takes them last first
    try {
        // Help and version requests arrive as exceptions derived from ParseError, so their
        // handlers must stand before the general one; otherwise --help would exit with 2. They
        // leave m_exit_code at 0, by which main picks standard output for the text.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.m_message = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.m_message = version + "\n";
        return result;
    } catch (const CLI::ParseError& e) {
        result.m_exit_code = 2;
        result.m_message = e.what();
        return result;
    }
    // These go in before the list file's entries, and numbering runs over both: after two --input
    // options, an unnamed first entry of the file becomes "input-3".
    for (const std::string& url : urls) o.m_inputs.push_back(CInputEntry{url, {}});
    std::string problem;
    if (!umask.empty()) {
        // -1 is a failure here but means "keep the process's mask" as the default, so the sign is
        // tested only when a mask was given.
        o.m_umask = ParseUmask(umask);
        if (o.m_umask < 0) problem = "--umask must be an octal mask from 0 to 0777, such as 027";
    }
    if (problem.empty() && !listFile.empty()) problem = ReadInputsFile(listFile, &o.m_inputs);
    // Has to follow ReadInputsFile, so that names from the file are checked and numbers count
    // every input.
    if (problem.empty()) problem = NameInputs(o.m_inputs);
    if (problem.empty()) problem = CheckValues(o);
    // Runs even when a problem is known, because a clash with --repair explains more. With
    // "--repair x --duration 0" the complaint about the range gives way to the one that --duration
    // does not go with --repair.
    if (repair->count() > 0) problem = RepairConflict(app, o, problem);
    if (!problem.empty()) {
        result.m_exit_code = 2;
        result.m_message = problem;
        return result;
    }
    if (o.m_inputs.empty()) o.m_loop = true;  // the sample is a few seconds long: it stands for a live camera
    // Set last: each earlier return leaves m_run false, and main then prints m_message and exits
    // with m_exit_code.
    result.m_run = true;
    return result;
}

}  // namespace vx::tool
