// The storage folders of a run, made and checked before any recording begins.
#pragma once

#include <cstdint>
#include <string>

namespace vx::tool {

// Makes folder ready to take recordings: out (the run's --out) by its path, with its missing levels, then
// every level of folder below out ("input-<n>", "stream-<n>") from the one above it, made or opened without
// following a link. A level that is a link, or that another user made in a folder others may write, is
// refused: whoever planted it could send the recordings anywhere, or empty them. A new file of its own is
// written into folder and removed again. Empty when folder is ready; else what is wrong, for the operator.
std::string PrepareStorageFolder(const std::string& out, const std::string& folder);

// Bytes the process may still write on the volume that holds folder; the largest value when it cannot be
// asked.
std::uint64_t AvailableBytes(const std::string& folder);

}  // namespace vx::tool
