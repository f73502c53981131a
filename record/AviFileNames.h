// The names of a recording's files: the storage folder, the current file's name, the temporary file a
// file is written under (created new, reserved in the process's table of live temporary paths) and the
// rename to the final name, which never replaces anything.
//
// The storage folder is held from the recording's first file on: every file of the recording is made,
// renamed and synced in that very folder, even when its path is renamed away or replaced by a link
// meanwhile. Only a held folder that has been removed is looked for again by its path (one that comes back
// is recorded into, as before).
//
// Threads. The folder and the name may be read from any thread (their own lock, never held across file
// I/O); the rest belongs to the thread that writes the files.
#pragma once

#include <string>

#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Lock.h"

constexpr int MAX_STORAGE_BASE = 256;

class CAviFileNames {
public:
    // Traces name traceObject.
    explicit CAviFileNames(const void* traceObject) : m_trace(traceObject) {}
    CAviFileNames(const CAviFileNames&) = delete;
    CAviFileNames& operator=(const CAviFileNames&) = delete;

    // Paths of 256 characters or more are refused (traced).
    void SetStorageBase(const char* path);
    std::string StorageBase() const;
    std::string FileName() const;
    std::string FilePath() const;  // the folder and the name joined with the platform's separator
    // A new recording: both names emptied, no temporary file of its own left behind.
    void Clear();

    // Creates, as a new file, the temporary file of the first of "<stem>.avi", "<stem>_2.avi", ... whose
    // final name is free, reserves its temporary path and takes the name. The name, or "" when the folder
    // takes no new file. At most kNameTries names are tried for a stem (a second of the clock): when all of
    // them are taken the second is given up (traced) and later calls with the same stem fail at once.
    std::string CreateTempFile(const std::string& base, const char* stem, vx::CFileHandle* pFile);
    // Gives the closed temporary file of the current name its final name, or the next free one; false when
    // no rename succeeded.
    bool RenameToFinalName(const std::string& base);
    // The held folder's entries reach the disk (after the rename); false when they may not have.
    bool SyncFolder();
    // Removes the current name's temporary file, just created by this recording (and still empty).
    void RemoveTempFile();
    // The recording is over: its folder is no longer held.
    void ReleaseFolder() { m_folder = vx::CFolder(); }

    // Names tried for one stem (see CreateTempFile); a rename moves on over as many.
    static constexpr int kNameTries = 1000;
    // The temporary path is no longer live.
    void ReleaseReservedPath();
    // A file left closed under its temporary name: a later begin of this recording may take that name again.
    void LeaveTempFile(const std::string& tmpPath);
    // The begun file is open: nothing of this recording is left behind.
    void ForgetLeftTempFile() { m_left_tmp_path.clear(); }

private:
    std::string ReserveTempFile(const std::string& base, const char* stem, vx::CFileHandle* pFile);
    void SetFileName(const char* name);
    bool HoldFolder(const std::string& base);
    bool RemoveOwnFile(const std::string& name);

    const void* m_trace;
    mutable vx::CCriticalSection m_name_cs;
    char m_storage_base[MAX_STORAGE_BASE] = {};  // storage folder; guarded by m_name_cs
    char m_file_name[256] = {};                  // current file's name in the folder; guarded by m_name_cs
    std::string m_left_tmp_path;                 // a temporary file this recording left behind
    std::string m_reserved_path;                 // temporary path held in the process's name table
    std::string m_name_stem;                     // the current file is "<stem>_<number>.avi"
    int m_name_number = 1;                       //   ("<stem>.avi" for 1); a rename moves on from that number
    std::string m_given_up_stem;                 // a stem whose names were all taken (its second is over)
    vx::CFolder m_folder;                        // the storage folder held (record thread; see above)
};
