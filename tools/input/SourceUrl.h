// What an input's URL says before it is opened: how it is shown, and whether it can be valid at all.
#pragma once

#include <string>

namespace vx::tool {

// url with the password of its user information ("user:***@host") and the value of a password or token
// query parameter ("?token=***") masked; anything else, and a text that is no URL, as it stands.
std::string MaskedUrl(const std::string& url);

// Why a network URL cannot be valid whatever its server does (no host, a port that is no number); empty
// when it may be. Such an input fails at once instead of being tried again.
std::string UrlProblem(const std::string& url);

}  // namespace vx::tool
