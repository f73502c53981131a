#include "tools/RepairCommand.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/RecordSession.h"

namespace fs = std::filesystem;

namespace vxtool {

namespace {

bool IsStreamFolderName(const std::string& name) {
    const std::string prefix = "stream-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> RepairFolders(const std::string& folder, std::string* listError) {
    std::vector<std::string> subfolders;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (IsStreamFolderName(it->path().filename().string()) && it->is_directory(typeError))
            subfolders.push_back(it->path().string());
    }
    if (listError) *listError = ec ? ec.message() : std::string();
    std::sort(subfolders.begin(), subfolders.end());
    subfolders.insert(subfolders.begin(), folder);
    return subfolders;
}

int RunRepair(const std::string& path, CReporter& reporter, const CRepairHooks& hooks) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        reporter.Error("cannot read " + path + ": " + (ec ? ec.message() : std::string("no such file or folder")));
        return kExitFailed;
    }
    CRepairTotals totals;
    totals.m_path = path;
    const auto report = [&](const RepairResult& r) {
        reporter.RepairFile(r);
        totals.Count(r.status);
    };
    if (fs::is_directory(status)) {
        std::string error;
        const std::vector<std::string> folders = RepairFolders(path, &error);
        if (!error.empty()) {
            reporter.Error("cannot list " + path + ": " + error);
            totals.m_unlisted = true;
        }
        for (const std::string& folder : folders) {
            const std::vector<RepairResult> results = hooks.m_folder(folder, &error);
            if (!error.empty()) {
                reporter.Error("cannot list " + folder + ": " + error);
                totals.m_unlisted = true;
            }
            for (const RepairResult& r : results) report(r);
        }
    } else {
        report(hooks.m_file(path));
    }
    totals.m_exit_code = totals.m_failed > 0 || totals.m_unlisted ? kExitFailed : kExitOk;
    reporter.RepairSummary(totals);
    return totals.m_exit_code;
}

}  // namespace vxtool
