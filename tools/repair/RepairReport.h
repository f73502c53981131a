// What a --repair run shows: a line (or JSON object) per file it looked at, and its totals.
#pragma once

#include <cstdint>
#include <string>

#include "record/AviRepair.h"  // the core's repair: what --repair runs and reports
#include "tools/report/Reporter.h"

namespace vx::tool {

// What a --repair run did, by outcome.
struct CRepairTotals {
    std::string m_path;            // what was asked to repair
    std::int64_t m_files = 0;      // temporary files looked at
    std::int64_t m_repaired = 0;   // cut, indexed and renamed
    std::int64_t m_renamed = 0;    // were complete: only renamed
    std::int64_t m_removed = 0;    // held no frame: removed
    std::int64_t m_untouched = 0;  // left as they are for a reason of their own
    std::int64_t m_in_use = 0;     // of those: open in a running process, or locked by their writer
    std::int64_t m_links = 0;      // of those: symbolic links (files or stream folders), never followed
    std::int64_t m_failed = 0;     // an I/O error
    bool m_unlisted = false;       // a folder could not be listed
    int m_exit_code = 0;

    void Count(RepairStatus status, bool inUse);
};

// inUse: skipped, a process has the file open.
void ReportRepairFile(CReporter& reporter, const RepairResult& result, bool inUse);
void ReportRepairSummary(CReporter& reporter, const CRepairTotals& totals);

}  // namespace vx::tool
