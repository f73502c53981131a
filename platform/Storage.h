// Free space of a storage location and the file-system operations the recorder needs.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// Separator between a folder and a file name on this platform.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The location whose free space a path's storage is judged by: on Windows the root of the volume that
// holds the path made absolute ("D:\\", "\\\\server\\share\\", a mounted folder), which need not exist yet
// below the root; "" when it has none. On POSIX the path itself.
std::string StorageQueryRoot(const std::string& path);

// Total free bytes of the volume holding location (not only those available to the caller).
// false when the location cannot be queried.
bool StorageFreeBytes(const std::string& location, std::uint64_t* pFreeBytes);

// Creates one folder level (POSIX mode 0777 less the umask, or 0700 with ownerOnly). false when it could
// not be created (for example because it exists).
bool FsCreateDirectory(const std::string& path, bool ownerOnly = false);

// true when path names an existing directory (a trailing separator finds nothing on Windows).
bool FsIsDirectory(const std::string& path);

// Removes a file; false when it did not exist or could not be removed.
bool FsRemoveFile(const std::string& path);

// Renames a file; false when the rename failed. An existing target makes it fail on both platforms:
// nothing is ever replaced, and no link is followed (FsRenameNoReplace of File.h tells the two apart).
bool FsRenameFile(const std::string& from, const std::string& to);

// true when a file, directory or link (even a dangling one) exists at path.
bool FsExists(const std::string& path);

}  // namespace vx
