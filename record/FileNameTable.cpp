/*
 * Keeps the reserved paths in one locked set; Holds followed by Reserve is atomic only while the
 * caller has Lock().
 */
#include "record/FileNameTable.h"

CFileNameTable& CFileNameTable::Process() {
    static CFileNameTable table;
    return table;
}

bool CFileNameTable::Holds(const std::string& tmpPath) const {
    vx::CAutoLock lock(m_cs);
    return m_paths.count(tmpPath) != 0;
}

void CFileNameTable::Reserve(const std::string& tmpPath) {
    vx::CAutoLock lock(m_cs);
    // Duplicates collapse, so one Release frees a path reserved twice.
    m_paths.insert(tmpPath);
}

void CFileNameTable::Release(const std::string& tmpPath) {
    vx::CAutoLock lock(m_cs);
    m_paths.erase(tmpPath);
}
