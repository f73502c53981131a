// vexmora-record --repair: finishes the temporary files a killed recording left behind, without recording.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "record/AviRepair.h"
#include "tools/Reporter.h"

namespace vxtool {

// The repair itself; tests put a script in its place.
struct CRepairHooks {
    std::function<RepairResult(const std::string&)> m_file = RepairAviFile;
    std::function<std::vector<RepairResult>(const std::string&, std::string*)> m_folder = RepairAviFolder;
};

// The folders a repair of `folder` looks into: the folder itself, then its "stream-<n>" folders (where a
// recording of several streams puts its files), in name order. listError says why a listing failed.
std::vector<std::string> RepairFolders(const std::string& folder, std::string* listError);

// Repairs `path`: one temporary file, or every temporary file of a folder (see RepairFolders). Reports a line
// per file and a summary. Returns 0 when every file was repaired or left untouched for a reason of its
// own (complete, not ours, final name taken), 1 when a file failed or `path` could not be read or listed.
int RunRepair(const std::string& path, CReporter& reporter, const CRepairHooks& hooks = {});

}  // namespace vxtool
