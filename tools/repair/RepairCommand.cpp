#include "tools/repair/RepairCommand.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "tools/options/InputList.h"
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

// Whether a link leads to a folder (looked at, never entered): a link under an input's name that leads
// elsewhere is reported as one, any other link of the folder is none of the tool's business.
bool IsFolderLink(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

// How deep a folder lies among those the tool makes.
enum class ELevel { Top, Input, Stream };

// One file to repair: the folder it is in (held open) and its name there.
struct CTarget {
    const vx::CFolder* folder;
    std::string name;
};

RepairResult InUseResult(const std::string& file) {
    RepairResult r;
    r.status = RepairStatus::kInUse;
    r.tmpPath = file;
    r.finalPath = EndsWith(file, ".tmp") ? file.substr(0, file.size() - 4) : std::string();
    r.message = "a running process has it open (a recording in progress?); left untouched";
    return r;
}

// One --repair run: finds the files, then repairs them and reports each.
class CRepairRun {
public:
    CRepairRun(const std::string& path, CReporter& reporter, const CRepairHooks& hooks)
        : m_reporter(reporter), m_hooks(hooks) {
        m_totals.m_path = path;
    }

    void Find(const std::string& path, const fs::file_status& status);
    int RepairAll();

private:
    vx::CFolder* Open(const std::string& folderPath);
    void Visit(vx::CFolder& folder, ELevel level);
    void VisitSubfolders(vx::CFolder& folder, const std::vector<std::string>& names);
    void Report(const RepairResult& r, bool inUse) {
        ReportRepairFile(m_reporter, r, inUse);
        m_totals.Count(r.status, inUse);
    }

    CReporter& m_reporter;
    const CRepairHooks& m_hooks;
    CRepairTotals m_totals;
    std::vector<std::unique_ptr<vx::CFolder>> m_folders;  // held open until every file in them is done
    std::vector<CTarget> m_targets;
    std::vector<RepairResult> m_skipped;  // links, reported in the order they were found
};

vx::CFolder* CRepairRun::Open(const std::string& folderPath) {
    m_folders.push_back(std::make_unique<vx::CFolder>());
    if (m_folders.back()->Open(folderPath)) return m_folders.back().get();
    m_reporter.Error("cannot open " + folderPath);
    m_folders.pop_back();
    return nullptr;
}

// The temporary files of a folder (links among them reported) and the folders the tool makes below it,
// each opened without following a link: at the top its "stream-<n>" folders and its input folders (any
// name an input may have), in an input folder its "stream-<n>" folders.
void CRepairRun::Visit(vx::CFolder& folder, ELevel level) {
    std::vector<vx::FsEntry> entries;
    std::string error;
    if (!m_hooks.m_list(folder, &entries, &error)) {
        m_reporter.Error("cannot list " + folder.Path() + ": " + error);
        m_totals.m_unlisted = true;
    }
    std::sort(entries.begin(), entries.end(),
              [](const vx::FsEntry& a, const vx::FsEntry& b) { return a.name < b.name; });
    std::vector<std::string> subfolders;
    for (const vx::FsEntry& e : entries) {
        const bool temporary = EndsWith(e.name, ".avi.tmp");
        const bool streamFolder = level != ELevel::Stream && IsStreamFolderName(e.name);
        const bool inputFolder = level == ELevel::Top && !streamFolder && IsUsableInputName(e.name);
        if (temporary && e.kind == vx::FsEntryKind::kFile) {
            m_targets.push_back({&folder, e.name});
        } else if (temporary && e.kind == vx::FsEntryKind::kLink) {
            m_skipped.push_back(LinkResult(Join(folder.Path(), e.name), "the file"));
        } else if ((streamFolder || inputFolder) && e.kind == vx::FsEntryKind::kFolder) {
            subfolders.push_back(e.name);
        } else if (streamFolder && e.kind == vx::FsEntryKind::kLink) {
            m_skipped.push_back(LinkResult(Join(folder.Path(), e.name), "the stream folder"));
        } else if (inputFolder && e.kind == vx::FsEntryKind::kLink && IsFolderLink(Join(folder.Path(), e.name))) {
            m_skipped.push_back(LinkResult(Join(folder.Path(), e.name), "the input folder"));
        }
    }
    VisitSubfolders(folder, subfolders);
}

void CRepairRun::VisitSubfolders(vx::CFolder& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        auto sub = std::make_unique<vx::CFolder>();
        const vx::FsOpenResult opened = folder.OpenFolder(name, sub.get());
        if (opened == vx::FsOpenResult::kLink) {
            const char* what = IsStreamFolderName(name) ? "the stream folder" : "the input folder";
            m_skipped.push_back(LinkResult(Join(folder.Path(), name), what));
        } else if (opened != vx::FsOpenResult::kOpened) {
            m_reporter.Error("cannot open " + Join(folder.Path(), name));
            m_totals.m_unlisted = true;
        } else {
            m_folders.push_back(std::move(sub));
            Visit(*m_folders.back(), IsStreamFolderName(name) ? ELevel::Stream : ELevel::Input);
        }
    }
}

void CRepairRun::Find(const std::string& path, const fs::file_status& status) {
    if (fs::is_directory(status)) {
        if (vx::CFolder* top = Open(path)) {
            Visit(*top, ELevel::Top);
        } else {
            m_totals.m_unlisted = true;
        }
        return;
    }
    // A file named on its own is handed over whatever its name: the repair says what it is.
    const fs::path p(path);
    const std::string parent = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    if (vx::CFolder* folder = Open(parent)) m_targets.push_back({folder, p.filename().string()});
}

int CRepairRun::RepairAll() {
    for (const RepairResult& r : m_skipped) Report(r, false);
    // Looked at once the files are known: a recording that began earlier holds its file open by now.
    const std::set<std::string> openFiles = m_targets.empty() ? std::set<std::string>{} : m_hooks.m_open_files();
    for (const CTarget& t : m_targets) {
        const std::string file = Join(t.folder->Path(), t.name);
        std::error_code canonicalError;
        const fs::path canonical = fs::weakly_canonical(file, canonicalError);
        if (openFiles.count(canonicalError ? file : canonical.string())) {
            Report(InUseResult(file), true);
        } else {
            Report(m_hooks.m_file(*t.folder, t.name), false);
        }
    }
    m_totals.m_exit_code = m_totals.m_failed > 0 || m_totals.m_unlisted ? kExitFailed : kExitOk;
    ReportRepairSummary(m_reporter, m_totals);
    return m_totals.m_exit_code;
}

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
    CRepairRun run(path, reporter, hooks);
    run.Find(path, status);
    return run.RepairAll();
}

}  // namespace vx::tool
