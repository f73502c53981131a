/*
 * Holds a directory open by descriptor and does its work on names relative to it, so entries are
 * found in that same folder even if its path is renamed or replaced meanwhile. Open starts the
 * chain, and OpenFolder and OpenOrCreateFolder hand on handles to subfolders; the stored path only
 * goes along as text. Links at an entry's name are not followed, and calls that take an open file
 * first check that the name still belongs to it. The free functions at the end read, write and
 * size an open file by absolute offset, without using its file position.
 */
#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Durable.h"
#include "platform/posix/FileAt.h"

namespace vx {

namespace {

int Fd(const CFileHandle& h) { return static_cast<int>(h.Get()); }

// One plain name directly in the folder: no path, no way up.
bool PlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Whether name in the folder fd is, right now, the file whose status is info (never following a link).
bool StillNames(int folder, const std::string& name, const struct stat& info) {
    struct stat now {};
    // Inode numbers are unique only within one device, so both must match. While the caller holds
    // the file open, its inode cannot be given to another file, so a match means the same file.
    return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
           now.st_ino == info.st_ino;
}

bool StillNames(int folder, const std::string& name, const CFileHandle& file) {
    struct stat info {};
    return file.IsOpen() && fstat(Fd(file), &info) == 0 && StillNames(folder, name, info);
}

// Looks at the entry itself to find out why an open was refused. A regular file or a folder at the
// name does not explain the refusal, so those fall through to the last line.
FsOpenResult ClassifyOpenError(int folder, const std::string& name) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return FsOpenResult::kLink;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return FsOpenResult::kNotPlainFile;
    }
    return errno == ELOOP ? FsOpenResult::kLink : FsOpenResult::kFailed;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool CFolder::Open(const std::string& path) {
    // The old folder is let go first, so a failed Open leaves this object closed rather than on
    // its former folder.
    m_handle.Reset();
    m_path.clear();
    if (path.empty()) return false;
    // Links in path are followed here, unlike in OpenFolder: the caller chooses the starting
    // folder.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    m_handle.Reset(fd);
    m_path = path;
    return true;
}

// A folder deleted while its descriptor is held lives on with a link count of 0. A closed folder,
// or one that cannot be asked, gives false as well.
bool CFolder::Removed() const {
    struct stat info {};
    return IsOpen() && fstat(Fd(m_handle), &info) == 0 && info.st_nlink == 0;
}

// Adds a separator only where one is needed: "/rec" and "a" give "/rec/a", "/" and "a" give "/a",
// and an empty path gives just "a".
std::string CFolder::PathOf(const std::string& name) const {
    return m_path + (m_path.empty() || m_path.back() == '/' ? "" : "/") + name;
}

FsOpenResult CFolder::OpenFolder(const std::string& name, CFolder* pFolder) const {
    if (!IsOpen() || pFolder == nullptr || name.empty() || name.find('/') != std::string::npos) {
        return FsOpenResult::kFailed;
    }
    const int fd = openat(Fd(m_handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_DIRECTORY and O_NOFOLLOW together a link may be refused with either of these
        // errors, so the entry itself is examined to tell a link from another non-folder.
        return errno == ELOOP || errno == ENOTDIR ? ClassifyOpenError(Fd(m_handle), name) : FsOpenResult::kFailed;
    }
    pFolder->m_handle.Reset(fd);
    pFolder->m_path = PathOf(name);
    return FsOpenResult::kOpened;
}

FsOpenResult CFolder::OpenOrCreateFolder(const std::string& name, bool ownerOnly, CFolder* pFolder) const {
    if (!IsOpen() || pFolder == nullptr || !PlainName(name)) return FsOpenResult::kFailed;
    const int dir = Fd(m_handle);
    // EEXIST: it was there, or someone was just quicker; what has the name now is judged below either way.
    if (mkdirat(dir, name.c_str(), ownerOnly ? 0700 : 0777) != 0 && errno != EEXIST) return FsOpenResult::kFailed;
    // Opened into a local object, so that *pFolder changes only once every check has passed.
    CFolder sub;
    const FsOpenResult opened = OpenFolder(name, &sub);
    struct stat info {};
    // OpenFolder reports a regular file at the name as kFailed, because ClassifyOpenError does not
    // single it out. Here it becomes kNotPlainFile, so the caller learns that the name is occupied
    // by something other than a folder.
    if (opened == FsOpenResult::kFailed && fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode)) {
        return FsOpenResult::kNotPlainFile;
    }
    if (opened != FsOpenResult::kOpened) return opened;
    struct stat parent {};
    // Asks the opened descriptor, not the name, so the owner judged is that of the very folder
    // handed out.
    if (fstat(dir, &parent) != 0 || fstat(Fd(sub.m_handle), &info) != 0) return FsOpenResult::kFailed;
    // Where group or others may write the parent, another user could have put the folder there
    // first. With a parent of mode 1777, a folder owned by another user is refused; with 0755 its
    // owner is not examined.
    if ((parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && info.st_uid != geteuid()) return FsOpenResult::kForeignOwner;
    *pFolder = std::move(sub);
    return FsOpenResult::kOpened;
}

namespace {

// What the name in the folder is, the name itself (a link is a link, never followed).
FsEntryKind KindOf(int folder, const char* name) {
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return FsEntryKind::kOther;
    if (S_ISLNK(info.st_mode)) return FsEntryKind::kLink;
    if (S_ISREG(info.st_mode)) return FsEntryKind::kFile;
    if (S_ISDIR(info.st_mode)) return FsEntryKind::kFolder;
    return FsEntryKind::kOther;
}

}  // namespace

// Entries are appended to what *pEntries already holds, and those read before an error stay in it.
// A closed folder or a null pEntries gives false with the error text left empty.
bool CFolder::List(std::vector<FsEntry>* pEntries, std::string* error) const {
    if (error != nullptr) error->clear();
    if (!IsOpen() || pEntries == nullptr) return false;
    // The listing reads through a descriptor of its own; this folder's stays as it is.
    const int fd = openat(Fd(m_handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!dir) {
        if (error != nullptr) *error = std::strerror(errno);
        // fdopendir takes over the descriptor only when it succeeds; after a failure it must be
        // closed here.
        if (fd >= 0) close(fd);
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* e = readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) {
                if (error != nullptr) *error = std::strerror(errno);
                return false;
            }
            return true;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The kind is asked separately for each name; an entry that vanished since readdir
        // returned it is listed as kOther.
        pEntries->push_back({name, KindOf(Fd(m_handle), e->d_name)});
    }
}

FsOpenResult CFolder::OpenFile(const std::string& name, CFileHandle* pFile) const {
    if (!IsOpen() || pFile == nullptr || name.empty() || name.find('/') != std::string::npos) {
        return FsOpenResult::kFailed;
    }
    // O_NONBLOCK: a FIFO at the name would otherwise wait for a writer.
    const int fd = openat(Fd(m_handle), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ClassifyOpenError(Fd(m_handle), name);
    // Owned from here on, so each early return below closes the descriptor.
    CFileHandle file(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) return FsOpenResult::kFailed;
    // A link count other than 1 means the file has a further name elsewhere, or none left; writing
    // through it could change a file known under another name.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return FsOpenResult::kNotPlainFile;
    if (info.st_uid != geteuid()) return FsOpenResult::kForeignOwner;
    // O_NONBLOCK was wanted for the open alone, so it is taken off before the file is handed out.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return FsOpenResult::kFailed;
    *pFile = std::move(file);
    return FsOpenResult::kOpened;
}

FsCreateResult CFolder::CreateNewFile(const std::string& name, bool ownerOnly, CFileHandle* pFile) const {
    if (!IsOpen() || pFile == nullptr || !PlainName(name)) return FsCreateResult::kFailed;
    // O_EXCL opens nothing that exists (a dangling link included); O_NOFOLLOW says it once more.
    const int fd =
        openat(Fd(m_handle), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    // A taken name is reported apart from other failures, so that a caller can try another one.
    if (fd < 0) return errno == EEXIST ? FsCreateResult::kNameTaken : FsCreateResult::kFailed;
    pFile->Reset(fd);
    return FsCreateResult::kCreated;
}

// A dangling link counts as existing, since its name is not free. False also covers a closed
// folder, a name that is not plain and a failed query.
bool CFolder::Exists(const std::string& name) const {
    struct stat info {};
    return IsOpen() && PlainName(name) && fstatat(Fd(m_handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

FsRenameResult CFolder::Rename(const std::string& from, const std::string& to) const {
    if (!IsOpen() || !PlainName(from) || !PlainName(to)) return FsRenameResult::kFailed;
    return posix::RenameNoReplaceAt(Fd(m_handle), from, Fd(m_handle), to);
}

// Renames only while from still leads to the open file; if another file has taken that name,
// nothing is moved.
FsRenameResult CFolder::RenameFile(const CFileHandle& file, const std::string& from, const std::string& to) const {
    if (!IsOpen() || !PlainName(to) || !StillNames(Fd(m_handle), from, file)) return FsRenameResult::kFailed;
    return posix::RenameNoReplaceAt(Fd(m_handle), from, Fd(m_handle), to);
}

bool CFolder::RemoveFile(const CFileHandle& file, const std::string& name) const {
    return IsOpen() && StillNames(Fd(m_handle), name, file) && unlinkat(Fd(m_handle), name.c_str(), 0) == 0;
}

bool CFolder::Sync() const {
    if (!IsOpen() || !DurableStepAllowed(DurableStep::kFolderSync, nullptr, m_path)) return false;
    // EINVAL means that the file system cannot sync a folder, which is not counted as a failure.
    return fsync(Fd(m_handle)) == 0 || errno == EINVAL;
}

// Repeats pread until size bytes are there or the file ends. A short read at the end still returns
// true, so the caller must look at *pGot: 100 bytes asked for at offset 60 of an 80-byte file give
// 20. On an error *pGot is left untouched.
bool FileReadAt(const CFileHandle& file, std::uint64_t offset, void* data, std::size_t size, std::size_t* pGot) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(Fd(file), static_cast<char*>(data) + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (pGot != nullptr) *pGot = got;
    return true;
}

bool FileWriteAt(const CFileHandle& file, std::uint64_t offset, const void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pwrite(Fd(file), static_cast<const char*>(data) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure too, or the loop might never end. Bytes written
        // before a failure stay in the file.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Shortening drops the bytes beyond length; lengthening adds bytes that read as zero.
bool FileSetLength(const CFileHandle& file, std::uint64_t length) {
    return file.IsOpen() && ftruncate(Fd(file), static_cast<off_t>(length)) == 0;
}

bool FileGetLength(const CFileHandle& file, std::uint64_t* pLength) {
    struct stat info {};
    if (!file.IsOpen() || pLength == nullptr || fstat(Fd(file), &info) != 0) return false;
    *pLength = static_cast<std::uint64_t>(info.st_size);
    return true;
}

}  // namespace vx
