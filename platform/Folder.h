// A folder held open while the files in it are worked on, for a repair in folders that other users may write:
// every file is found in this very folder (whatever happens to its path meanwhile), opened once without
// following a link, checked to be a plain file of the caller, and read, cut, written, renamed and removed
// through that one handle. Any thread; a folder is used by one thread at a time.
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
    bool IsOpen() const { return m_handle.IsOpen(); }
    // The path the folder was opened by, for messages and for names built from it.
    const std::string& Path() const { return m_path; }

    // The entries directly in the folder ("." and ".." left out), in no particular order. false (and error
    // says why) when the listing failed or stopped; the entries found until then are kept.
    bool List(std::vector<FsEntry>* pEntries, std::string* error) const;

    // Opens the file name for reading and writing, only when it is a regular file with one name, owned by
    // the caller; a link is never followed and a FIFO never waited on.
    FsOpenResult OpenFile(const std::string& name, CFileHandle* pFile) const;

    // Renames file, found under from, to to within this folder: never replaces anything and never follows
    // a link; refused (kFailed) when from no longer names that very file.
    FsRenameResult RenameFile(const CFileHandle& file, const std::string& from, const std::string& to) const;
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
