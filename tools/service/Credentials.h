// Camera URLs may carry a user and password: every text the service shows (its output, its API, its events)
// passes through here first.
#pragma once

#include <string>

namespace vx::service {

// The input room's mask: "rtsp://user:secret@cam/x" -> "rtsp://user:***@cam/x", password and token parameters too.
std::string MaskCredentials(const std::string& url);
// text with every occurrence of url replaced by its masked form, and every other URL in it masked too.
std::string MaskedText(const std::string& text, const std::string& url = {});

}  // namespace vx::service
