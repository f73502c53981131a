// The files of one run, as the recorder tells of them: whose each is, when it began and ended, its read-back
// (on threads of the ledger's own) and what that found; and the temporary files its folders held before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/report/FileProbe.h"
#include "tools/report/ProbeQueue.h"
#include "tools/report/Reporter.h"

namespace vx::tool {

class CFrameLog;

struct CFileSeen {
    std::string m_path;
    std::int32_t m_file_id = 0;
    bool m_begun = false;
    bool m_ended = false;
    bool m_queued = false;                // its read-back was asked for
    double m_begin_ms = 0.0;              // wall time of its ProcessBegin
    std::size_t m_stream = SIZE_MAX;      // whose file, when known
    std::optional<CFileReport> m_report;  // once read back
    std::vector<std::string> m_problems;  // what its read-back found
};

// What a file is read back with: the bytes the writer puts in front of its first video frame, and the
// frames its feed pushed (none when the file's stream is not known).
struct CPushedFrames {
    std::vector<std::uint8_t> m_prefix;
    const CFrameLog* m_video = nullptr;
    const CFrameLog* m_audio = nullptr;
};

using FileProbeFn = std::function<CFileReport(const std::string&, const std::vector<std::uint8_t>&)>;
using AvailableBytesFn = std::function<std::uint64_t(const std::string&)>;

class CFileLedger {
public:
    // discard: delete each file whose read-back found nothing wrong. available: what may still be written
    // on a folder's volume, to tell a file that failed on a full disk.
    CFileLedger(CReporter& reporter, FileProbeFn probe, bool discard, AvailableBytesFn available = nullptr);
    ~CFileLedger();
    CFileLedger(const CFileLedger&) = delete;
    CFileLedger& operator=(const CFileLedger&) = delete;

    // The temporary files a folder holds before the run: left by others, they are no file of this run.
    void NoteFolder(const std::string& folder);
    // The file of that path, noted now when it is new.
    CFileSeen& Seen(const std::string& path);
    std::vector<CFileSeen>& Files() { return m_files; }
    const std::vector<CFileSeen>& Files() const { return m_files; }
    bool Empty() const { return m_files.empty(); }

    // Reads a file back once, on the ledger's threads, and compares its frames with those pushed.
    void Check(CFileSeen& file, CPushedFrames pushed);
    // Judges the read-backs finished so far (wait: every one asked for).
    void TakeChecks(bool wait);
    // Notes the checks' CPU seconds as a ProcessEnd comes: those spent while the recorder still recorded.
    void NoteFileEnd();
    // Bytes of the files so far, as read back or as they lie now.
    std::int64_t Bytes() const;
    // Ends the read-backs, before the frame logs they compare with go.
    void EndChecks();

    // Into the summary: each file's report and CPU seconds of the checks; the problems of the files.
    void AddFiles(CRunSummary& summary);
    // Temporary files that came in the run and were never told of: unfinished.
    void AddUnfinished(std::vector<std::string>& problems) const;

private:
    void Judge(CFileReport report);
    std::string DiskFullNote(const std::string& path) const;

    CReporter& m_rep;
    FileProbeFn m_probe;
    bool m_discard;
    AvailableBytesFn m_available;
    std::vector<CFileSeen> m_files;
    std::map<std::string, std::size_t> m_index;                 // path -> m_files
    std::map<std::string, std::set<std::string>> m_tmp_before;  // folder -> temporary files found at start
    std::unique_ptr<CProbeQueue> m_checks;                      // files being read back as they ended
    double m_check_cpu_by_last_end = 0.0;  // the checks' CPU seconds when the latest ProcessEnd came
};

}  // namespace vx::tool
