#include "tools/session/FileLedger.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "tools/feed/Continuity.h"
#include "tools/feed/FrameLog.h"
#include "tools/session/Cores.h"

namespace fs = std::filesystem;

namespace vx::tool {

namespace {

std::set<std::string> TemporaryFiles(const std::string& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".tmp") found.insert(it->path().string());
    }
    return found;
}

std::int64_t SizeOf(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    if (ec) n = fs::file_size(path + ".tmp", ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// Reads a file back and compares its frames with those pushed: on the checking threads, never on the one
// that feeds. Each file must hold an unbroken run of what was pushed, from its first key frame on.
CFileReport ReadBackAndCompare(const FileProbeFn& probe, const std::string& path, const CPushedFrames& pushed) {
    CFileReport r = probe(path, pushed.m_prefix);
    if (r.m_readable && pushed.m_video && pushed.m_audio) {
        const CContinuity v = CheckContinuity(pushed.m_video->Snapshot(), r.m_video_hashes);
        const CContinuity a = CheckContinuity(pushed.m_audio->Snapshot(), r.m_audio_hashes);
        r.m_video_matched = v.m_matched;
        r.m_missing_video_frames = v.m_matched ? v.m_missing : 0;
        r.m_audio_matched = a.m_matched;
        r.m_missing_audio_frames = a.m_matched ? a.m_missing : 0;
    }
    r.m_video_hashes = {};
    r.m_audio_hashes = {};
    return r;
}

}  // namespace

CFileLedger::CFileLedger(CReporter& reporter, FileProbeFn probe, bool discard, AvailableBytesFn available)
    : m_rep(reporter), m_probe(std::move(probe)), m_discard(discard), m_available(std::move(available)) {
    // A few reads at a time: files of many streams end together, and the recording needs the rest.
    const unsigned workers = std::clamp((UsableCores() + 1) / 2, 1u, 4u);
    m_checks = std::make_unique<CProbeQueue>(
        [this](const std::string& path) { return ReadBackAndCompare(m_probe, path, {}); }, workers);
}

CFileLedger::~CFileLedger() = default;

void CFileLedger::EndChecks() { m_checks.reset(); }

void CFileLedger::NoteFolder(const std::string& folder) { m_tmp_before[folder] = TemporaryFiles(folder); }

CFileSeen& CFileLedger::Seen(const std::string& path) {
    auto it = m_index.find(path);
    if (it != m_index.end()) return m_files[it->second];
    m_index[path] = m_files.size();
    m_files.push_back(CFileSeen{path, 0, false, false, false, 0.0, SIZE_MAX, std::nullopt, {}});
    return m_files.back();
}

void CFileLedger::Check(CFileSeen& f, CPushedFrames pushed) {
    if (f.m_queued) return;
    f.m_queued = true;
    m_checks->Add(f.m_path, [this, pushed = std::move(pushed)](const std::string& path) {
        return ReadBackAndCompare(m_probe, path, pushed);
    });
}

// What a file's read-back says; with --discard a file that passed is deleted, one that did not is kept
// for a look at it.
void CFileLedger::Judge(CFileReport r) {
    CFileSeen& f = Seen(r.m_path);
    std::error_code ec;
    if (!r.m_readable && fs::exists(f.m_path + ".tmp", ec)) {
        f.m_problems.push_back(m_rep.Shown(f.m_path) + " was left under its temporary name" + DiskFullNote(f.m_path));
    } else if (!r.m_readable) {
        f.m_problems.push_back(m_rep.Shown(f.m_path) + " is not readable: " + r.m_problem + DiskFullNote(f.m_path));
    }
    for (const auto& [kind, matched, missing] :
         {std::tuple<const char*, bool, std::int64_t>{"video", r.m_video_matched, r.m_missing_video_frames},
          {"audio", r.m_audio_matched, r.m_missing_audio_frames}}) {
        if (!r.m_readable) break;
        if (!matched) {
            f.m_problems.push_back(std::string("the ") + kind + " frames of " + m_rep.Shown(f.m_path) +
                                   " are not those that were pushed");
        } else if (missing > 0) {
            f.m_problems.push_back(std::to_string(missing) + " " + kind + " frames are missing inside " +
                                   m_rep.Shown(f.m_path));
        }
    }
    f.m_report = std::move(r);
    if (!m_discard || !f.m_problems.empty()) return;
    f.m_report->m_deleted = fs::remove(f.m_path, ec);
    if (ec) f.m_problems.push_back("cannot delete " + m_rep.Shown(f.m_path) + ": " + ec.message());
}

// A file that failed on a full disk says so: the recorder gave it up when a write found no room.
std::string CFileLedger::DiskFullNote(const std::string& path) const {
    constexpr std::uint64_t kFull = 1u << 20;  // less than a write buffer: no file gets on
    const std::string folder = fs::path(path).parent_path().string();
    if (!m_available || m_available(folder) >= kFull) return {};
    return " (disk full: no space left on the volume of " + m_rep.Shown(folder) + ")";
}

void CFileLedger::TakeChecks(bool wait) {
    if (!m_checks) return;
    for (CFileReport& r : wait ? m_checks->WaitAll() : m_checks->TakeDone()) Judge(std::move(r));
}

void CFileLedger::NoteFileEnd() {
    if (m_checks) m_check_cpu_by_last_end = m_checks->CpuSeconds();
}

std::int64_t CFileLedger::Bytes() const {
    std::int64_t bytes = 0;
    for (const CFileSeen& f : m_files) bytes += f.m_report ? f.m_report->m_bytes : SizeOf(f.m_path);
    return bytes;
}

void CFileLedger::AddFiles(CRunSummary& sum) {
    sum.m_check_cpu_s = m_checks ? m_checks->CpuSeconds() : 0.0;
    sum.m_check_cpu_s_by_last_end = m_check_cpu_by_last_end;
    for (CFileSeen& f : m_files) {
        sum.m_problems.insert(sum.m_problems.end(), f.m_problems.begin(), f.m_problems.end());
        if (f.m_begun && !f.m_ended) sum.m_problems.push_back("no ProcessEnd came for " + m_rep.Shown(f.m_path));
        sum.m_files.push_back(std::move(*f.m_report));
    }
}

void CFileLedger::AddUnfinished(std::vector<std::string>& problems) const {
    for (const auto& [folder, before] : m_tmp_before) {
        for (const std::string& tmp : TemporaryFiles(folder)) {
            if (!before.count(tmp) && !m_index.count(tmp.substr(0, tmp.size() - 4))) {
                problems.push_back(m_rep.Shown(tmp) + " is an unfinished file");
            }
        }
    }
}

}  // namespace vx::tool
