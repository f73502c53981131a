// Message numbers the message window carries: the private ranges WM_USER..0x7FFF and WM_APP..0xBFFF.
// System messages stay the system's on Windows, so both builds refuse to post them.
#pragma once

#include <cstdint>

namespace vx {

constexpr std::uint32_t kFirstPrivateMessage = 0x0400;  // WM_USER
constexpr std::uint32_t kLastPrivateMessage = 0xBFFF;   // end of the WM_APP range

constexpr bool IsPrivateMessage(std::uint32_t msg) { return msg >= kFirstPrivateMessage && msg <= kLastPrivateMessage; }

}  // namespace vx
