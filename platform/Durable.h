// What a recording needs to survive a crash and a power cut: bytes handed to the system as soon as they are
// written (a killed process loses none of them), a file's data on the disk before it takes its final name,
// and the folder entry of that name on the disk after the rename. Any thread; no shared state but the seam.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/File.h"

namespace vx {

class CFolder;

// Writes size bytes at the stream's position and hands them to the system before it returns, so that they
// are in the file even if the process is killed right after. false when not all of them were written.
bool WriteThrough(std::FILE* stream, const void* data, std::size_t size);

// Everything written to the stream reaches the disk: fflush, then fdatasync on POSIX, FlushFileBuffers on
// Windows. false when the system says the data may not be on the disk.
bool SyncFileData(std::FILE* stream);
// The same for a file held by its handle (the data of a repaired file).
bool SyncFileData(const CFileHandle& file);

// Gives a finished file its final name: FsRenameNoReplace, seen by the seam first.
FsRenameResult RenameFinished(const std::string& from, const std::string& to);
// The same within a held folder (CFolder::Rename); the seam sees the old name as a path in that folder.
FsRenameResult RenameFinished(const CFolder& folder, const std::string& from, const std::string& to);

// The entries of a folder (a rename in it) reach the disk: fsync of the folder on POSIX. On Windows the file
// system logs its own metadata and a folder cannot be flushed without administrator rights: nothing to do.
bool SyncFolder(const std::string& folder);

// ---- test seam ----

enum class DurableStep { kWrite, kSync, kRename, kFolderSync };

// Sees every step of the functions above before it is made: the stream of a write or a sync, the old name of
// a rename, the folder of a folder sync. A step it refuses fails as a failing disk would, and nothing is done.
class IDurableProbe {
public:
    virtual bool Allow(DurableStep step, const void* stream, const std::string& path) = 0;

protected:
    ~IDurableProbe() = default;
};

// Installs probe for every thread of the process (nullptr: none). The probe must outlive its use.
void SetDurableProbeForTesting(IDurableProbe* probe);

// Asks the installed probe, if any (used by the functions above).
bool DurableStepAllowed(DurableStep step, const void* stream, const std::string& path);

}  // namespace vx
