// The names of a recording's files: folder, current name, temporary file and rename.
#include "record/AviFileNames.h"

#include <cstring>

#include "platform/Durable.h"
#include "platform/Folder.h"
#include "platform/Storage.h"
#include "record/FileNameTable.h"
#include "trace/debug_util.h"

namespace {

// "<stem>.avi" for n = 1, else "<stem>_<n>.avi".
std::string CandidateName(const char* stem, int n) {
    std::string name = stem;
    if (n > 1) name += "_" + std::to_string(n);
    return name + ".avi";
}

}  // namespace

void CAviFileNames::SetStorageBase(const char* path) {
    if (path == nullptr) {
        VX_TRACE("CRecordTask::SetStorageBase", m_trace, "path is NULL!\n");
        return;
    }
    const std::size_t len = std::strlen(path);
    if (len >= static_cast<std::size_t>(MAX_STORAGE_BASE)) {
        VX_TRACE("CRecordTask::SetStorageBase", m_trace, "path length = %d is longer than MAX_STORAGE_BASE=%d!\n",
                 len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len), MAX_STORAGE_BASE);
        return;
    }
    vx::CAutoLock names(m_name_cs);
    std::memcpy(m_storage_base, path, len + 1);
    m_folder = vx::CFolder();  // opened by the first file, in this very folder
}

std::string CAviFileNames::StorageBase() const {
    vx::CAutoLock names(m_name_cs);
    return m_storage_base;
}

std::string CAviFileNames::FileName() const {
    vx::CAutoLock names(m_name_cs);
    return m_file_name;
}

std::string CAviFileNames::FilePath() const {
    vx::CAutoLock names(m_name_cs);
    std::string path = m_storage_base;
    path += vx::kPathSeparator;
    path += m_file_name;
    return path;
}

void CAviFileNames::Clear() {
    m_left_tmp_path.clear();
    m_given_up_stem.clear();
    m_folder = vx::CFolder();
    vx::CAutoLock names(m_name_cs);
    m_storage_base[0] = '\0';
    m_file_name[0] = '\0';
}

void CAviFileNames::SetFileName(const char* name) {
    vx::CAutoLock names(m_name_cs);
    std::strncpy(m_file_name, name, sizeof m_file_name - 1);
    m_file_name[sizeof m_file_name - 1] = '\0';
}

void CAviFileNames::ReleaseReservedPath() {
    if (m_reserved_path.empty()) return;
    CFileNameTable::Process().Release(m_reserved_path);
    m_reserved_path.clear();
}

void CAviFileNames::LeaveTempFile(const std::string& tmpPath) {
    m_left_tmp_path = tmpPath;
    ReleaseReservedPath();
}

std::string CAviFileNames::CreateTempFile(const std::string& base, const char* stem, vx::CFileHandle* pFile) {
    const std::string name = ReserveTempFile(base, stem, pFile);
    if (!name.empty()) SetFileName(name.c_str());
    return name;
}

bool CAviFileNames::HoldFolder(const std::string& base) {
    if (m_folder.IsOpen() && !m_folder.Removed() && m_folder.Path() == base) return true;
    m_folder = vx::CFolder();
    return m_folder.Open(base);
}

// Only a plain file of ours under the name, made by this recording: nothing planted there is touched.
bool CAviFileNames::RemoveOwnFile(const std::string& name) {
    vx::CFileHandle file;
    return m_folder.OpenFile(name, &file) == vx::FsOpenResult::kOpened && m_folder.RemoveFile(file, name);
}

void CAviFileNames::RemoveTempFile() {
    (void)RemoveOwnFile(CandidateName(m_name_stem.c_str(), m_name_number) + ".tmp");
}

bool CAviFileNames::SyncFolder() { return m_folder.Sync(); }

// Whatever already has a temporary name (a file, a link, a FIFO, planted or not) is never opened, followed
// or truncated: that name is passed over.
std::string CAviFileNames::ReserveTempFile(const std::string& base, const char* stem, vx::CFileHandle* pFile) {
    if (m_given_up_stem == stem || !HoldFolder(base)) return std::string();
    CFileNameTable& table = CFileNameTable::Process();
    vx::CAutoLock lock(table.Lock());
    for (int n = 1; n <= kNameTries; ++n) {
        const std::string name = CandidateName(stem, n);
        const std::string tmpName = name + ".tmp";
        const std::string tmpPath = base + vx::kPathSeparator + tmpName;
        if (table.Holds(tmpPath) || m_folder.Exists(name)) continue;
        // This recording's own file from a begin whose header failed, closed: its name is taken again.
        if (tmpPath == m_left_tmp_path) (void)RemoveOwnFile(tmpName);
        const vx::FsCreateResult created = m_folder.CreateNewFile(tmpName, false, pFile);
        if (created == vx::FsCreateResult::kNameTaken) continue;
        if (created == vx::FsCreateResult::kFailed) return std::string();
        table.Reserve(tmpPath);
        m_reserved_path = tmpPath;
        m_name_stem = stem;
        m_name_number = n;
        return name;
    }
    m_given_up_stem = stem;
    VX_TRACE("CRecordTask::RecordBegin", m_trace,
             "no free name for %s in %s: all %d names taken, this second is given up\n", stem, base.c_str(),
             kNameTries);
    return std::string();
}

// Something may have taken the final name since the file began: nothing is ever replaced.
bool CAviFileNames::RenameToFinalName(const std::string& base) {
    const std::string tmpName = CandidateName(m_name_stem.c_str(), m_name_number) + ".tmp";
    const std::string tmpPath = base + vx::kPathSeparator + tmpName;
    for (int n = m_name_number; n < m_name_number + kNameTries; ++n) {
        const std::string name = CandidateName(m_name_stem.c_str(), n);
        const std::string finalPath = base + vx::kPathSeparator + name;
        // Another live file's coming name.
        if (finalPath + ".tmp" != tmpPath && CFileNameTable::Process().Holds(finalPath + ".tmp")) continue;
        VX_TRACE("CRecordTask::RecordEnd", m_trace, "change file name from: %s to %s\n", tmpPath.c_str(),
                 finalPath.c_str());
        const vx::FsRenameResult renamed = vx::RenameFinished(m_folder, tmpName, name);
        if (renamed == vx::FsRenameResult::kTargetExists) continue;
        if (renamed == vx::FsRenameResult::kFailed) return false;
        if (n != m_name_number) SetFileName(name.c_str());
        return true;
    }
    return false;
}
