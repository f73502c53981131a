// What an input's URL says before it is opened: how it is shown, and whether it can be valid at all.
#pragma once

#include <string>

namespace vx::tool {

// "rtsp" for "RTSP://cam/1"; empty when the text names no scheme.
std::string SchemeOf(const std::string& url);
// True for the network protocols of sources that send at their own pace: a clock of ours on top would only
// add the drift between the camera's clock and this machine's.
bool IsLiveSource(const std::string& url);
// True for every input read over a network (those, http and the like): these get timeouts, and may be
// down, stall, be lost and come back.
bool IsNetworkSource(const std::string& url);

// url with the password of its user information ("user:***@host") and the value of a password or token
// query parameter ("?token=***") masked; anything else, and a text that is no URL, as it stands.
std::string MaskedUrl(const std::string& url);

// Why a network URL cannot be valid whatever its server does (no host, a port that is no number); empty
// when it may be. Such an input fails at once instead of being tried again.
std::string UrlProblem(const std::string& url);

}  // namespace vx::tool
