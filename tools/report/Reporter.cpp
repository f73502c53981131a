/*
 * Writes the messages of a run as JSON objects, one per line, or as text for a person; the choice
 * is fixed at construction. In text form, messages go through Printable and paths through Shown
 * before they reach the terminal. Progress leaves an unfinished line on the screen and notes it in
 * m_progress_shown, so each text method that prints a message calls ClearProgress first. Summary
 * comes at the end of a run and prints the file table, the inputs and the problems.
 */
#include "tools/report/Reporter.h"

#include <algorithm>
#include <cstdio>

#include "tools/report/Json.h"

namespace vx::tool {

namespace {

// snprintf rounds to the given decimals and cuts a result longer than the buffer: 12.34 with one
// decimal gives "12.3".
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// With right set the fill goes in front, which aligns numbers. Width counts bytes, not characters,
// and a longer text is returned whole rather than cut.
std::string Pad(const std::string& s, std::size_t width, bool right) {
    if (s.size() >= width) return s;
    const std::string fill(width - s.size(), ' ');
    return right ? fill + s : s + fill;
}

std::string FileJson(const CFileReport& f) {
    return CJsonObject()
        .Add("path", f.m_path)
        .Add("readable", f.m_readable)
        .Add("problem", f.m_problem)
        .Add("seconds", f.m_seconds)
        .Add("video_frames", f.m_video_frames)
        .Add("key_frames", f.m_key_frames)
        .Add("audio_frames", f.m_audio_frames)
        .Add("missing_video_frames", f.m_missing_video_frames)
        .Add("missing_audio_frames", f.m_missing_audio_frames)
        .Add("bytes", f.m_bytes)
        .Add("video_codec", f.m_video_codec)
        .Add("audio_codec", f.m_audio_codec)
        .Add("deleted", f.m_deleted)
        .Str();
}

// Counters appear here even when zero, unlike in InputLines, so a reader of the JSON finds the
// same keys for every input.
std::string InputJson(const CInputSummary& in) {
    return CJsonObject()
        .Add("name", in.m_name)
        .Add("url", in.m_url)
        .Add("state", in.m_state)
        .Add("video_frames_pushed", in.m_video_frames_pushed)
        .Add("audio_frames_pushed", in.m_audio_frames_pushed)
        .Add("recordings", std::int64_t{in.m_recordings})
        .Add("stalls", std::int64_t{in.m_stalls})
        .Add("losses", std::int64_t{in.m_losses})
        .Add("reconnects", std::int64_t{in.m_reconnects})
        .Add("discontinuities", std::int64_t{in.m_discontinuities})
        .Add("packets_lost", in.m_packets_lost)
        .Add("reason", in.m_reason)
        .AddRaw("problems", JsonTextArray(in.m_problems))
        .Str();
}

}  // namespace

// Keeps control codes in names and messages from acting on the terminal. Bytes below 0x20 and 0x7F
// become \x and two digits, so ESC shows as \x1b and a line break as \x0a, which also keeps a text
// on one line. Backslashes are not escaped, so running a shown text through here again, as Line
// does with a path from Shown, changes nothing.
std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Zero after the last byte is outside 0x80 to 0x9F, so a lone 0xC2 at the end is copied as
        // it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            shown += escape;
            // The second byte belongs to the escape just written.
            ++i;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Progress is turned off under JSON, so its cursor codes never mix with the objects. Trailing
// slashes are cut from the base folder because Shown adds one itself; the size test keeps a plain
// "/" from becoming empty.
CReporter::CReporter(std::ostream& out, std::ostream& err, bool json, bool progress, std::string baseFolder)
    : m_out(out), m_err(err), m_json(json), m_progress(progress && !json), m_base(std::move(baseFolder)) {
    while (m_base.size() > 1 && m_base.back() == '/') m_base.pop_back();
}

// Shortens a path inside the base folder. The slash is part of the comparison: with base "/rec",
// "/rec/a.avi" shows as "a.avi", while "/recs/a.avi" stays whole.
std::string CReporter::Shown(const std::string& path) const {
    const std::string prefix = m_base + "/";
    // With an empty base the prefix would be "/", and absolute paths would lose their first slash.
    if (!m_base.empty() && path.compare(0, prefix.size(), prefix) == 0) return Printable(path.substr(prefix.size()));
    return Printable(path);
}

void CReporter::ClearProgress() {
    if (!m_progress_shown) return;
    // Goes back to the start of the line and erases to its end; the return alone would leave the
    // tail of a longer progress line behind a short message.
    m_out << "\r\033[K";
    m_progress_shown = false;
}

// Under JSON the text must already be an encoded object, since it is written unchanged; Info shows
// how.
void CReporter::Line(const std::string& text) {
    ClearProgress();
    m_out << (m_json ? text : Printable(text)) << std::endl;
}

void CReporter::Info(const std::string& text) {
    Line(m_json ? CJsonObject().Add("event", "info").Add("message", text).Str() : text);
}

// Under JSON a warning goes to m_out only, in sequence with the other objects; as text it goes to
// m_err.
void CReporter::Warning(const std::string& text) {
    if (m_json) {
        m_out << CJsonObject().Add("event", "warning").Add("message", text).Str() << std::endl;
        return;
    }
    ClearProgress();
    m_err << "warning: " << Printable(text) << std::endl;
}

void CReporter::Error(const std::string& text) {
    // Under JSON an error is written twice: as an object for the reader of m_out, and below as
    // text on m_err.
    if (m_json) m_out << CJsonObject().Add("event", "error").Add("message", text).Str() << std::endl;
    ClearProgress();
    m_err << "vexmora-record: " << Printable(text) << std::endl;
}

void CReporter::Event(const std::string& kind, std::int32_t streamId, std::int32_t fileId, const std::string& path,
                      double seconds, bool repeat, const std::string& input) {
    if (m_json) {
        CJsonObject o;
        o.Add("event", kind)
            .Add("stream", std::int64_t{streamId})
            .Add("file_id", std::int64_t{fileId})
            .Add("path", path)
            .Add("time", seconds)
            .Add("repeat", repeat);
        // The key is left out when there is no input name; the text form below does not show the
        // input at all.
        if (!input.empty()) o.Add("input", input);
        m_out << o.Str() << std::endl;
        return;
    }
    ClearProgress();
    // Time takes 6 columns and kind 12, as in Source, so that the lines of both align: 12.34
    // seconds prints as "  12.3 s".
    m_out << Pad(Fixed(seconds, 1), 6, true) << " s  " << Pad(kind, 12, false) << " FileID " << fileId << "  "
          << Shown(path) << (repeat ? "  (again)" : "") << std::endl;
}

void CReporter::Source(const std::string& kind, const std::string& input, double seconds, const std::string& text) {
    if (m_json) {
        m_out << CJsonObject().Add("event", kind).Add("input", input).Add("time", seconds).Add("message", text).Str()
              << std::endl;
        return;
    }
    ClearProgress();
    m_out << Pad(Fixed(seconds, 1), 6, true) << " s  " << Pad(kind, 12, false) << " " << Printable(input) << ": "
          << Printable(text) << std::endl;
}

// Redraws one line in place. It ends without a line break, so it needs the explicit flush to
// appear, and the flag set last lets the next message erase it. Bytes are shown in MiB: 1572864
// gives 1.5.
void CReporter::Progress(double elapsed, double total, std::int32_t files, std::int64_t bytes, std::int64_t frames) {
    if (!m_progress) return;
    m_out << "\r\033[K"
          << "recording " << Fixed(elapsed, 0) << " of " << Fixed(total, 0) << " s, " << files
          << (files == 1 ? " file, " : " files, ") << Fixed(static_cast<double>(bytes) / 1048576.0, 1)
          << " MiB written, " << frames << " frames pushed" << std::flush;
    m_progress_shown = true;
}

// Files and inputs are encoded one by one, joined by JsonArray and added with AddRaw; Add would
// quote the arrays as text. An empty list gives [], so the keys are present in every summary.
void CReporter::SummaryJson(const CRunSummary& s) {
    std::vector<std::string> files;
    for (const CFileReport& f : s.m_files) files.push_back(FileJson(f));
    std::vector<std::string> inputs;
    for (const CInputSummary& in : s.m_inputs) inputs.push_back(InputJson(in));
    m_out << CJsonObject()
                 .Add("event", "summary")
                 .AddRaw("files", JsonArray(files))
                 .AddRaw("problems", JsonTextArray(s.m_problems))
                 .AddRaw("inputs", JsonArray(inputs))
                 .Add("video_frames_pushed", s.m_video_frames_pushed)
                 .Add("audio_frames_pushed", s.m_audio_frames_pushed)
                 .Add("seconds", s.m_seconds)
                 .Add("check_cpu_s", s.m_check_cpu_s)
                 .Add("check_cpu_s_by_last_end", s.m_check_cpu_s_by_last_end)
                 .Add("stopped_by", s.m_stopped_by)
                 .Add("exit_code", std::int64_t{s.m_exit_code})
                 .Str()
          << std::endl;
}

void CReporter::FileTable(const std::vector<CFileReport>& files) {
    // Starts at the length of the heading "file" and grows to the longest name. Names are measured
    // as Shown prints them, since shortening and escapes change their length.
    std::size_t nameWidth = 4;
    for (const CFileReport& f : files) nameWidth = std::max(nameWidth, Shown(f.m_path).size());
    m_out << "\n"
          << Pad("file", nameWidth, false) << "  " << Pad("seconds", 8, true) << "  " << Pad("video", 6, true) << "  "
          << Pad("key", 4, true) << "  " << Pad("audio", 6, true) << "  " << Pad("bytes", 10, true) << "\n";
    for (const CFileReport& f : files) {
        m_out << Pad(Shown(f.m_path), nameWidth, false) << "  ";
        // An unreadable file gets its cause instead of figures, which may cover only part of it:
        // ProbeFile keeps what it counted before a read error.
        if (f.m_readable) {
            m_out << Pad(Fixed(f.m_seconds, 2), 8, true) << "  " << Pad(std::to_string(f.m_video_frames), 6, true)
                  << "  " << Pad(std::to_string(f.m_key_frames), 4, true) << "  "
                  << Pad(std::to_string(f.m_audio_frames), 6, true) << "  " << Pad(std::to_string(f.m_bytes), 10, true)
                  << "\n";
        } else {
            m_out << "not readable: " << Printable(f.m_problem) << "\n";
        }
    }
}

// A line per input, unless the one input of the run went as planned.
void CReporter::InputLines(const std::vector<CInputSummary>& inputs) {
    for (const CInputSummary& in : inputs) {
        // Neither count is negative, so a zero sum means that both are zero. Leaving the loop
        // skips nothing, as this is the only input.
        if (inputs.size() == 1 && in.m_state == "complete" && in.m_stalls + in.m_discontinuities == 0) break;
        m_out << "input " << Printable(in.m_name) << ": " << in.m_state << ", " << in.m_recordings
              << (in.m_recordings == 1 ? " recording, " : " recordings, ") << in.m_video_frames_pushed
              << " video frames";
        // Counts of zero are left out, so a smooth input among several reads "input a: complete, 2
        // recordings, 500 video frames".
        if (in.m_stalls > 0) m_out << ", stalled " << in.m_stalls << "x";
        if (in.m_losses > 0) m_out << ", lost " << in.m_losses << "x";
        if (in.m_reconnects > 0) m_out << ", reconnected " << in.m_reconnects << "x";
        if (in.m_discontinuities > 0) m_out << ", " << in.m_discontinuities << " time-stamp jumps";
        if (in.m_packets_lost > 0) m_out << ", " << in.m_packets_lost << " packets lost";
        if (!in.m_reason.empty()) m_out << "; ended: " << in.m_reason;
        m_out << std::endl;
    }
}

void CReporter::Summary(const CRunSummary& s) {
    if (m_json) {
        SummaryJson(s);
        return;
    }
    // Clearing once is enough, as nothing below draws progress again.
    ClearProgress();
    FileTable(s.m_files);
    m_out << s.m_files.size() << (s.m_files.size() == 1 ? " file" : " files") << ", " << s.m_video_frames_pushed
          << " video and " << s.m_audio_frames_pushed << " audio frames pushed in " << Fixed(s.m_seconds, 1) << " s";
    if (!s.m_stopped_by.empty()) m_out << ", stopped by " << s.m_stopped_by;
    m_out << std::endl;
    InputLines(s.m_inputs);
    const auto deleted =
        std::count_if(s.m_files.begin(), s.m_files.end(), [](const CFileReport& f) { return f.m_deleted; });
    if (deleted > 0) m_out << deleted << (deleted == 1 ? " file" : " files") << " deleted once checked" << std::endl;
    // The verdict rests on m_problems alone. Neither m_readable nor the input counters are looked
    // at here, so whoever fills the summary must have entered each finding there.
    if (s.m_problems.empty()) {
        m_out << "All files complete and readable, nothing lost." << std::endl;
    } else {
        // Problems go to m_err, after m_out was flushed by the lines above, so the order holds
        // when both reach the same terminal.
        for (const std::string& p : s.m_problems) m_err << "PROBLEM: " << Printable(p) << std::endl;
    }
}

}  // namespace vx::tool
