// Test seam for the storage check: replaces the free-space query of the platform, so that tests can
// present any number of free bytes (or a failing query) without a disk of that size.
#pragma once

#include <cstdint>
#include <string>

namespace vx::control {

// Same contract as vx::StorageFreeBytes. nullptr restores the platform's query. Any thread.
using FreeBytesQueryFn = bool (*)(const std::string& location, std::uint64_t* pFreeBytes);
void SetFreeBytesQueryForTesting(FreeBytesQueryFn fn);

}  // namespace vx::control
