/*
 * Turns a path into a list of files and hands them one by one to the repair hook. A folder is
 * expanded into itself and its stream folders, then into the temporary files of each; a single
 * file is taken as given. The set of open files is read once, after the listing and before the
 * first repair, and a file found in it skips the repair. Each outcome goes to the reporter and
 * into the totals, and those decide the exit code.
 */
#include "tools/RepairCommand.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/RecordSession.h"

namespace fs = std::filesystem;

namespace vxtool {

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// At least one digit must follow the prefix: "stream-12" passes, "stream-" and "stream-1a" do not.
bool IsStreamFolderName(const std::string& name) {
    const std::string prefix = "stream-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of a folder that pass `take`, as paths in name order.
template <typename Take>
std::vector<std::string> Entries(const std::string& folder, std::string* listError, Take take) {
    std::vector<std::string> found;
    std::error_code ec;
    // A failure to open or to advance ends the loop through ec, so entries found before it are
    // still returned, together with the error text.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (take(*it)) found.push_back(it->path().string());
    // Cleared on success, so a caller can reuse one string for several listings.
    if (listError) *listError = ec ? ec.message() : std::string();
    // Directory iteration has no defined order. The sort compares text, so "stream-10" comes
    // before "stream-2".
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::vector<std::string> RepairFolders(const std::string& folder, std::string* listError) {
    std::vector<std::string> folders = Entries(folder, listError, [](const fs::directory_entry& e) {
        std::error_code ec;
        return IsStreamFolderName(e.path().filename().string()) && e.is_directory(ec);
    });
    // Inserted after the sort to stay first, and present even when the listing failed.
    folders.insert(folders.begin(), folder);
    return folders;
}

std::vector<std::string> TemporaryRecordingFiles(const std::string& folder, std::string* listError) {
    return Entries(folder, listError, [](const fs::directory_entry& e) {
        std::error_code ec;
        return EndsWith(e.path().filename().string(), ".avi.tmp") && e.is_regular_file(ec);
    });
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
    std::vector<std::string> files;
    if (fs::is_directory(status)) {
        std::set<std::string> listErrors;  // the folder itself is listed twice: say each failure once
        std::string error;
        const std::vector<std::string> folders = RepairFolders(path, &error);
        if (!error.empty()) listErrors.insert("cannot list " + path + ": " + error);
        for (const std::string& folder : folders) {
            const std::vector<std::string> found = hooks.m_list(folder, &error);
            if (!error.empty()) listErrors.insert("cannot list " + folder + ": " + error);
            files.insert(files.end(), found.begin(), found.end());
        }
        for (const std::string& e : listErrors) reporter.Error(e);
        totals.m_unlisted = !listErrors.empty();
    } else {
        files.push_back(path);
    }
    // Looked at once the files are known: a recording that began earlier holds its file open by now.
    const std::set<std::string> open = files.empty() ? std::set<std::string>{} : hooks.m_open_files();
    for (const std::string& file : files) {
        std::error_code canonicalError;
        // Relative parts and links are resolved before the lookup; a path that cannot be resolved
        // is looked up as it was given.
        const fs::path canonical = fs::weakly_canonical(file, canonicalError);
        if (open.count(canonicalError ? file : canonical.string())) {
            RepairResult r;
            r.tmpPath = file;
            // "a.avi.tmp" gives "a.avi"; a name without the ending leaves the final path empty.
            r.finalPath = EndsWith(file, ".tmp") ? file.substr(0, file.size() - 4) : std::string();
            r.message = "a running process has it open (a recording in progress?); left untouched";
            reporter.RepairFile(r, true);
            totals.Count(r.status, true);
            continue;
        }
        const RepairResult r = hooks.m_file(file);
        reporter.RepairFile(r, false);
        totals.Count(r.status, false);
    }
    // One folder that could not be listed is enough for kExitFailed, even if every file found was
    // repaired.
    totals.m_exit_code = totals.m_failed > 0 || totals.m_unlisted ? kExitFailed : kExitOk;
    reporter.RepairSummary(totals);
    return totals.m_exit_code;
}

}  // namespace vxtool
