// What a person (or a script, with --json) sees of a run: events as they arrive, a progress line on a
// terminal, and a summary of the files read back at the end.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/report/FileProbe.h"

namespace vx::tool {

// text as a terminal may be shown it: control characters (C0, DEL, and C1 in UTF-8) become \xNN or \u00NN
// escapes, so that a name from a file or a folder listing cannot move the cursor, recolour the screen or
// pose as another line. Every other byte stays as it is.
std::string Printable(const std::string& text);

// What became of one input.
struct CInputSummary {
    std::string m_name;
    std::string m_url;
    // "complete", "lossy", "stalled", "opened late", "ended early", "lost" or "failed" (the worst that
    // happened to it)
    std::string m_state;
    std::string m_reason;  // why its feed ended before its time, when it did
    std::int64_t m_video_frames_pushed = 0;
    std::int64_t m_audio_frames_pushed = 0;
    std::int32_t m_stalls = 0;
    std::int32_t m_losses = 0;
    std::int32_t m_reconnects = 0;
    std::int32_t m_discontinuities = 0;
    std::int64_t m_packets_lost = 0;  // by the network (RTP sequence gaps)
    std::int32_t m_recordings = 0;    // begun on its streams (a stall ends one, frames again begin the next)
    std::vector<std::string> m_problems;
};

struct CRunSummary {
    std::vector<CInputSummary> m_inputs;
    std::vector<CFileReport> m_files;
    std::vector<std::string> m_problems;  // each a sentence: lost frames, unreadable or unfinished files
    std::int64_t m_video_frames_pushed = 0;
    std::int64_t m_audio_frames_pushed = 0;
    double m_seconds = 0.0;  // wall time of the run
    // CPU seconds the read-back checks spent on their own threads: in all, and in the checks that had
    // finished when the last ProcessEnd came (those that ran while the recorder was still recording).
    double m_check_cpu_s = 0.0;
    double m_check_cpu_s_by_last_end = 0.0;
    std::string m_stopped_by;  // "SIGINT" / "SIGTERM" when interrupted, else empty
    int m_exit_code = 0;
};

class CReporter {
public:
    // progress: draw the progress line (console mode on a terminal only).
    CReporter(std::ostream& out, std::ostream& err, bool json, bool progress, std::string baseFolder);

    void Info(const std::string& text);
    void Warning(const std::string& text);
    void Error(const std::string& text);
    // kind: "ProcessBegin" or "ProcessEnd"; repeat: an end already reported for this file.
    void Event(const std::string& kind, std::int32_t streamId, std::int32_t fileId, const std::string& path,
               double seconds, bool repeat, const std::string& input = {});
    // What happened to a source: kind is "source_stalled", "source_resumed", "source_lost",
    // "source_reconnected", "reconnect_failed" or "discontinuity"; text says it in words.
    void Source(const std::string& kind, const std::string& input, double seconds, const std::string& text);
    bool ShowsProgress() const { return m_progress; }
    void Progress(double elapsed, double total, std::int32_t files, std::int64_t bytes, std::int64_t frames);
    void Summary(const CRunSummary& summary);
    // For output of other commands: whether lines are JSON objects, and one line on standard output.
    bool Json() const { return m_json; }
    void Line(const std::string& text);

    // A path as shown: relative to the storage folder when inside it.
    std::string Shown(const std::string& path) const;

private:
    void ClearProgress();
    // The parts of Summary.
    void SummaryJson(const CRunSummary& summary);
    void FileTable(const std::vector<CFileReport>& files);
    void InputLines(const std::vector<CInputSummary>& inputs);
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_json;
    bool m_progress;
    bool m_progress_shown = false;
    std::string m_base;
};

}  // namespace vx::tool
