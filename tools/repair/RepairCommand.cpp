#include "tools/repair/RepairCommand.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "tools/report/ExitCodes.h"

namespace fs = std::filesystem;

namespace vx::tool {

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

RepairResult LinkResult(const std::string& path, const char* what) {
    RepairResult r;
    r.status = RepairStatus::kLink;
    r.tmpPath = path;
    r.message = std::string(what) + " is a symbolic link: never followed; skipped";
    return r;
}

// One file to repair: the folder it is in (held open) and its name there.
struct CTarget {
    const vx::CFolder* folder;
    std::string name;
};

}  // namespace

bool IsStreamFolderName(const std::string& name) {
    const std::string prefix = "stream-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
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
    std::vector<std::unique_ptr<vx::CFolder>> folders;  // held open until every file in them is done
    std::vector<CTarget> targets;
    std::vector<RepairResult> skipped;  // links, reported in the order they were found
    auto open = [&](const std::string& folderPath) -> vx::CFolder* {
        folders.push_back(std::make_unique<vx::CFolder>());
        if (folders.back()->Open(folderPath)) return folders.back().get();
        reporter.Error("cannot open " + folderPath);
        folders.pop_back();
        return nullptr;
    };
    // The temporary files of a folder (links among them reported) and, with stream folders, its
    // "stream-<n>" folders, each opened without following a link.
    auto visit = [&](vx::CFolder& folder, bool streamFolders, auto& self) -> void {
        std::vector<vx::FsEntry> entries;
        std::string error;
        if (!hooks.m_list(folder, &entries, &error)) {
            reporter.Error("cannot list " + folder.Path() + ": " + error);
            totals.m_unlisted = true;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const vx::FsEntry& a, const vx::FsEntry& b) { return a.name < b.name; });
        std::vector<std::string> subfolders;
        for (const vx::FsEntry& e : entries) {
            if (EndsWith(e.name, ".avi.tmp") && e.kind == vx::FsEntryKind::kFile) {
                targets.push_back({&folder, e.name});
            } else if (EndsWith(e.name, ".avi.tmp") && e.kind == vx::FsEntryKind::kLink) {
                skipped.push_back(LinkResult(Join(folder.Path(), e.name), "the file"));
            } else if (streamFolders && IsStreamFolderName(e.name) && e.kind == vx::FsEntryKind::kFolder) {
                subfolders.push_back(e.name);
            } else if (streamFolders && IsStreamFolderName(e.name) && e.kind == vx::FsEntryKind::kLink) {
                skipped.push_back(LinkResult(Join(folder.Path(), e.name), "the stream folder"));
            }
        }
        for (const std::string& name : subfolders) {
            auto sub = std::make_unique<vx::CFolder>();
            const vx::FsOpenResult opened = folder.OpenFolder(name, sub.get());
            if (opened == vx::FsOpenResult::kLink) {
                skipped.push_back(LinkResult(Join(folder.Path(), name), "the stream folder"));
            } else if (opened != vx::FsOpenResult::kOpened) {
                reporter.Error("cannot open " + Join(folder.Path(), name));
                totals.m_unlisted = true;
            } else {
                folders.push_back(std::move(sub));
                self(*folders.back(), false, self);
            }
        }
    };
    if (fs::is_directory(status)) {
        if (vx::CFolder* top = open(path)) {
            visit(*top, true, visit);
        } else {
            totals.m_unlisted = true;
        }
    } else {
        // A file named on its own is handed over whatever its name: the repair says what it is.
        const fs::path p(path);
        const std::string parent = p.has_parent_path() ? p.parent_path().string() : std::string(".");
        if (vx::CFolder* folder = open(parent)) targets.push_back({folder, p.filename().string()});
    }
    for (const RepairResult& r : skipped) {
        ReportRepairFile(reporter, r, false);
        totals.Count(r.status, false);
    }
    // Looked at once the files are known: a recording that began earlier holds its file open by now.
    const std::set<std::string> openFiles = targets.empty() ? std::set<std::string>{} : hooks.m_open_files();
    for (const CTarget& t : targets) {
        const std::string file = Join(t.folder->Path(), t.name);
        std::error_code canonicalError;
        const fs::path canonical = fs::weakly_canonical(file, canonicalError);
        if (openFiles.count(canonicalError ? file : canonical.string())) {
            RepairResult r;
            r.status = RepairStatus::kInUse;
            r.tmpPath = file;
            r.finalPath = EndsWith(file, ".tmp") ? file.substr(0, file.size() - 4) : std::string();
            r.message = "a running process has it open (a recording in progress?); left untouched";
            ReportRepairFile(reporter, r, true);
            totals.Count(r.status, true);
            continue;
        }
        const RepairResult r = hooks.m_file(*t.folder, t.name);
        ReportRepairFile(reporter, r, false);
        totals.Count(r.status, false);
    }
    totals.m_exit_code = totals.m_failed > 0 || totals.m_unlisted ? kExitFailed : kExitOk;
    ReportRepairSummary(reporter, totals);
    return totals.m_exit_code;
}

}  // namespace vx::tool
