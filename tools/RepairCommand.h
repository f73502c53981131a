// vexmora-record --repair: finishes the temporary files a killed recording left behind, without recording.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "record/AviRepair.h"
#include "tools/OpenFiles.h"
#include "tools/Reporter.h"

namespace vxtool {

// The folders a repair of `folder` looks into: the folder itself, then its "stream-<n>" folders (where a
// recording of several streams puts its files), in name order. listError says why a listing failed.
std::vector<std::string> RepairFolders(const std::string& folder, std::string* listError);

// The temporary recording files ("*.avi.tmp") directly in `folder`, in name order.
std::vector<std::string> TemporaryRecordingFiles(const std::string& folder, std::string* listError);

// The repair itself, the listing of a folder and the look at open files; tests put scripts in their place.
struct CRepairHooks {
    std::function<RepairResult(const std::string&)> m_file = RepairAviFile;
    std::function<std::vector<std::string>(const std::string&, std::string*)> m_list = TemporaryRecordingFiles;
    std::function<std::set<std::string>()> m_open_files = OpenFilesOfProcesses;
};

// Repairs `path`: one temporary file, or every temporary file of a folder (see RepairFolders). A file that
// a running process holds open is being recorded: it is left alone. Reports a line per file and a summary.
// Returns 0 when every file was repaired or left untouched for a reason of its own (complete, not ours,
// final name taken, in use), 1 when a file failed or `path` could not be read or listed.
int RunRepair(const std::string& path, CReporter& reporter, const CRepairHooks& hooks = {});

}  // namespace vxtool
