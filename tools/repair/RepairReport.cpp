/*
 * Tallies how each file of a repair run ended and prints the results through the reporter, as one
 * JSON object or one text line at a time. Count is to be called once per file; ReportRepairSummary
 * then prints the totals. Count leaves m_path and m_exit_code alone, so the caller sets them
 * before the summary. Both report functions choose the form by reporter.Json() and end in
 * CReporter::Line.
 */
#include "tools/repair/RepairReport.h"

#include <algorithm>
#include <sstream>

#include "tools/report/Json.h"

namespace vx::tool {

// Adds one to m_files and to exactly one of repaired, renamed, removed, untouched and failed, so
// those five add up to m_files. m_in_use and m_links are parts of m_untouched, not further
// outcomes: a repaired file, a link and a file in use give files 3, repaired 1, untouched 2, links
// 1, in use 1.
void CRepairTotals::Count(RepairStatus status, bool inUse) {
    ++m_files;
    // Tested before the switch, so a skipped file counts as untouched whatever status its result
    // carries.
    if (inUse || status == RepairStatus::kInUse) {
        ++m_untouched;
        ++m_in_use;
        return;
    }
    switch (status) {
        case RepairStatus::kRepaired: ++m_repaired; break;
        case RepairStatus::kRenamed: ++m_renamed; break;
        case RepairStatus::kRemoved: ++m_removed; break;
        case RepairStatus::kIoError: ++m_failed; break;
        case RepairStatus::kLink:
            ++m_untouched;
            ++m_links;
            break;
        // A status added to RepairStatus lands here without a compiler warning; one that means
        // failure needs its own case, or m_failed misses it.
        default: ++m_untouched; break;
    }
}

void ReportRepairFile(CReporter& reporter, const RepairResult& r, bool inUse) {
    const std::string& name = r.finalPath.empty() ? r.tmpPath : r.finalPath;
    const std::string statusText = inUse ? "in use" : RepairStatusText(r.status);
    if (reporter.Json()) {
        // Add has overloads for int64, double and bool, so a plain int would be ambiguous; the
        // braces pick int64 and refuse a conversion that could lose a value. Paths go out in full
        // here, while the text form shortens them with Shown.
        reporter.Line(CJsonObject()
                          .Add("event", "repair")
                          .Add("status", statusText)
                          .Add("path", r.tmpPath)
                          .Add("final_path", r.finalPath)
                          .Add("changed", r.Changed())
                          .Add("video_chunks", std::int64_t{r.videoChunks})
                          .Add("audio_chunks", std::int64_t{r.audioChunks})
                          .Add("key_frames", std::int64_t{r.keyFrames})
                          .Add("kept_bytes", static_cast<std::int64_t>(r.keptBytes))
                          .Add("dropped_bytes", static_cast<std::int64_t>(r.droppedBytes))
                          .Add("message", r.message)
                          .Str());
        return;
    }
    std::ostringstream out;
    std::string status = statusText;
    // Pads the status to 14 columns so that the names line up: "in use" gets 8 spaces. The max
    // keeps resize from cutting a longer status.
    status.resize(std::max<std::size_t>(status.size(), 14), ' ');
    out << status << reporter.Shown(name) << "  video " << r.videoChunks << ", audio " << r.audioChunks << ", key "
        << r.keyFrames << "; kept " << r.keptBytes << " bytes, dropped " << r.droppedBytes << " bytes";
    // A file left alone says why; the figures of a changed one say it all.
    if (!r.Changed() && !r.message.empty()) out << "  (" << r.message << ")";
    reporter.Line(out.str());
}

// JSON is handled before the test for no files, so a JSON run gets its summary object even when
// every count is zero.
void ReportRepairSummary(CReporter& reporter, const CRepairTotals& t) {
    if (reporter.Json()) {
        reporter.Line(CJsonObject()
                          .Add("event", "repair_summary")
                          .Add("path", t.m_path)
                          .Add("files", t.m_files)
                          .Add("repaired", t.m_repaired)
                          .Add("renamed", t.m_renamed)
                          .Add("removed", t.m_removed)
                          .Add("untouched", t.m_untouched)
                          .Add("in_use", t.m_in_use)
                          .Add("links", t.m_links)
                          .Add("failed", t.m_failed)
                          .Add("exit_code", std::int64_t{t.m_exit_code})
                          .Str());
        return;
    }
    if (t.m_files == 0) {
        reporter.Line("no temporary recording files in " + t.m_path);
        return;
    }
    std::ostringstream out;
    out << t.m_files << (t.m_files == 1 ? " temporary file: " : " temporary files: ") << t.m_repaired << " repaired, "
        << t.m_renamed << " renamed, ";
    if (t.m_removed > 0) out << t.m_removed << " removed, ";
    out << t.m_untouched << " left untouched";
    // In-use files and links are named only when there are some. With 3 files, 1 repaired, 1 in
    // use and 1 link the line reads "3 temporary files: 1 repaired, 0 renamed, 2 left untouched (1
    // in use, 1 link), 0 failed".
    if (t.m_in_use > 0 && t.m_links > 0) {
        out << " (" << t.m_in_use << " in use, " << t.m_links << (t.m_links == 1 ? " link)" : " links)");
    } else if (t.m_in_use > 0) {
        out << " (" << t.m_in_use << " in use)";
    } else if (t.m_links > 0) {
        out << " (" << t.m_links << (t.m_links == 1 ? " link)" : " links)");
    }
    out << ", " << t.m_failed << " failed";
    reporter.Line(out.str());
}

}  // namespace vx::tool
