// Camera URLs may carry a user and password: every text the service shows (its output, its API, its events)
// passes through here first.
#pragma once

#include <string>

namespace vx::service {

// "rtsp://user:secret@cam/x" -> "rtsp://***@cam/x"; a URL without credentials stays as it is.
std::string MaskCredentials(const std::string& url);
// text with every occurrence of url replaced by its masked form, and any other "scheme://user:pass@" masked.
std::string MaskedText(const std::string& text, const std::string& url = {});

}  // namespace vx::service
