// The temporary paths that the record tasks of this process are writing. File names have a resolution of
// one second, so two recordings into one folder may pick the same name: a path held here is taken, whether
// or not its file exists yet. Any thread.
#pragma once

#include <set>
#include <string>

#include "platform/Lock.h"

class CFileNameTable {
public:
    // The one table of the process.
    static CFileNameTable& Process();

    // Held across picking a free path and reserving it, so that no other task takes the path in between.
    // Recursive: the calls below may be made under it.
    vx::CCriticalSection& Lock() { return m_cs; }

    bool Holds(const std::string& tmpPath) const;
    // Throws std::bad_alloc without memory for the entry.
    void Reserve(const std::string& tmpPath);
    void Release(const std::string& tmpPath);

private:
    CFileNameTable() = default;

    mutable vx::CCriticalSection m_cs;
    std::set<std::string> m_paths;  // guarded by m_cs
};
