// Fixed-width types and the few Windows names the portable core shares with the COM frame.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <wtypes.h>  // BSTR, OLECHAR, HRESULT, BYTE
#else
using BYTE = std::uint8_t;
using HRESULT = std::int32_t;
using OLECHAR = char16_t;
// A length-prefixed UTF-16 string laid out like the Windows BSTR (see Bstr.h).
using BSTR = OLECHAR*;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
#endif

namespace vx {

// Exit code a thread reports while it still runs (Windows' STILL_ACTIVE).
constexpr std::uint32_t kStillActive = 259;

}  // namespace vx
