// vexmora-record --repair: finishes the temporary files a killed recording left behind, without recording.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Folder.h"
#include "tools/repair/OpenFiles.h"
#include "tools/repair/RepairReport.h"
#include "tools/report/Reporter.h"

namespace vx::tool {

// Whether name is one of the "stream-<n>" folders a recording of several streams puts its files in.
bool IsStreamFolderName(const std::string& name);

// The repair itself, the listing of a folder and the look at open files; tests put scripts in their place.
struct CRepairHooks {
    std::function<RepairResult(const vx::CFolder&, const std::string&)> m_file =
        [](const vx::CFolder& folder, const std::string& name) { return RepairAviFileIn(folder, name); };
    std::function<bool(const vx::CFolder&, std::vector<vx::FsEntry>*, std::string*)> m_list =
        [](const vx::CFolder& folder, std::vector<vx::FsEntry>* entries, std::string* error) {
            return folder.List(entries, error);
        };
    std::function<std::set<std::string>()> m_open_files = OpenFilesOfProcesses;
};

// Repairs `path`: one temporary file, or every temporary file ("*.avi.tmp") of a folder and of its
// "stream-<n>" folders, in name order. Every folder is held open while its files are repaired, and a link in
// it (a file or a stream folder) is reported and never followed. A file a running process holds open, or
// whose writer holds its lock, is being recorded: it is left alone. Reports a line per file and a summary.
// Returns 0 when every file was repaired or left untouched for a reason of its own (complete, not ours,
// final name taken, in use, a link), 1 when a file failed or `path` could not be read or listed.
int RunRepair(const std::string& path, CReporter& reporter, const CRepairHooks& hooks = {});

}  // namespace vx::tool
