// The recorder's result codes in words, for messages a person reads.
#pragma once

#include <cstdint>
#include <string>

namespace vx::tool {

// A BeginFile / BeginFileEx result below 0.
std::string BeginFileResultText(std::int32_t code);
// A CheckDiskFreeSpace result below 0.
std::string StorageCheckText(std::int32_t code);

}  // namespace vx::tool
