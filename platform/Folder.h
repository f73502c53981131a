// A folder held open while the files in it are worked on, for recordings and repairs in folders that other
// users may write: every file and sub-folder is found in this very folder (whatever happens to its path
// meanwhile: renamed away, replaced by a link), made or opened without following a link, and read, cut,
// written, renamed and removed relative to the one handle. On POSIX that handle is a folder descriptor and
// every call is an *at call; on Windows a handle that does not share deletion, so that nobody can rename,
// remove or replace the folder while it is held, and paths built from it keep naming it.
// Any thread; a folder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace vx {

enum class FsEntryKind { kFile, kFolder, kLink, kOther };

struct FsEntry {
    std::string name;
    FsEntryKind kind;  // of the entry itself: a link is a link, whatever it points to
};

enum class FsOpenResult {
    kOpened,
    kLink,          // a symbolic link (or reparse point) is at the name: never followed
    kNotPlainFile,  // not a regular file (folder, FIFO, device), or more than one name (a hard link)
    kForeignOwner,  // owned by another user than the caller (POSIX)
    kInUse,         // another open of the file keeps it from being changed (a writer's sharing, Windows)
    kFailed,        // missing, no right, anything else
};

class CFolder {
public:
    CFolder() = default;

    // Opens the folder at path (the path's own links are the caller's choice and followed). false when path
    // is no folder that can be opened.
    bool Open(const std::string& path);
    // Opens the folder name inside this one; a link at name is never followed (kLink).
    FsOpenResult OpenFolder(const std::string& name, CFolder* pFolder) const;
    // Opens the folder name inside this one, made first when it is missing (POSIX mode 0777 less the umask,
    // or 0700 with ownerOnly). A link at name is never followed (kLink), anything but a folder is refused
    // (kNotPlainFile), and so is a folder of another user when others may write this one (kForeignOwner):
    // whoever planted it could empty or swap what is put into it.
    FsOpenResult OpenOrCreateFolder(const std::string& name, bool ownerOnly, CFolder* pFolder) const;
    bool IsOpen() const { return m_handle.IsOpen(); }
    // true when the folder held has been removed since it was opened (POSIX: no name is left for it). A held
    // folder cannot be removed on Windows.
    bool Removed() const;
    // The path the folder was opened by, for messages and for names built from it.
    const std::string& Path() const { return m_path; }
    // The path of name in this folder, for messages and notices (never for opening: that goes by the handle).
    std::string PathOf(const std::string& name) const;

    // The entries directly in the folder ("." and ".." left out), in no particular order. false (and error
    // says why) when the listing failed or stopped; the entries found until then are kept.
    bool List(std::vector<FsEntry>* pEntries, std::string* error) const;

    // Opens the file name for reading and writing, only when it is a regular file with one name, owned by
    // the caller; a link is never followed and a FIFO never waited on.
    FsOpenResult OpenFile(const std::string& name, CFileHandle* pFile) const;
    // Creates name as a new, empty regular file in this folder, as FsCreateNewFile does for a path: nothing
    // that has the name (a dangling link included) is opened, followed or truncated.
    FsCreateResult CreateNewFile(const std::string& name, bool ownerOnly, CFileHandle* pFile) const;
    // true when anything has name in this folder: a file, a folder, a link (even a dangling one).
    bool Exists(const std::string& name) const;

    // Renames file, found under from, to to within this folder: never replaces anything and never follows
    // a link; refused (kFailed) when from no longer names that very file.
    FsRenameResult RenameFile(const CFileHandle& file, const std::string& from, const std::string& to) const;
    // Renames the entry from to to within this folder, as FsRenameNoReplace does for paths: never replaces
    // anything and never follows a link at either name.
    FsRenameResult Rename(const std::string& from, const std::string& to) const;
    // Removes the name of file, found under name; false when name no longer names that very file.
    bool RemoveFile(const CFileHandle& file, const std::string& name) const;
    // The folder's entries reach the disk (see SyncFolder in Durable.h).
    bool Sync() const;

private:
    CFileHandle m_handle;  // the folder itself
    std::string m_path;
};

// Reading, writing and cutting a file by its handle, at explicit offsets.
// Reads up to size bytes at offset; *pGot is what was read (fewer at the end of the file). false on an error.
bool FileReadAt(const CFileHandle& file, std::uint64_t offset, void* data, std::size_t size, std::size_t* pGot);
bool FileWriteAt(const CFileHandle& file, std::uint64_t offset, const void* data, std::size_t size);
bool FileSetLength(const CFileHandle& file, std::uint64_t length);
bool FileGetLength(const CFileHandle& file, std::uint64_t* pLength);

}  // namespace vx
