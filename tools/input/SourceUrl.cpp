/*
 * Classifies source addresses by scheme, masks passwords and tokens for display, and finds
 * malformed hosts and ports, all on the text alone without opening anything. MaskedUrl and
 * UrlProblem cut the address alike: the authority runs from "://" to the first '/', '?' or '#',
 * and its last '@' ends the login. UrlProblem puts the address into its messages only through
 * MaskedUrl. Text without "://" is returned unmasked and reported as having no problem.
 */
#include "tools/input/SourceUrl.h"

#include <algorithm>
#include <cctype>

namespace vx::tool {

namespace {

constexpr const char* kMask = "***";

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Compares in any case; the test of the last five letters covers "token" itself as well as names
// such as "access_token".
bool IsSecretKey(const std::string& key) {
    const std::string k = Lower(key);
    return k == "password" || k == "passwd" || k == "pwd" || k == "pass" ||
           (k.size() >= 5 && k.compare(k.size() - 5, 5, "token") == 0);
}

// "a=1&token=x" with each secret value masked.
std::string MaskedQuery(const std::string& query) {
    std::string out;
    std::size_t from = 0;
    // The test includes equality, so an empty part after a final '&' still gets its turn and the
    // '&' is kept.
    while (from <= query.size()) {
        const std::size_t end = std::min(query.find('&', from), query.size());
        const std::string part = query.substr(from, end - from);
        const std::size_t eq = part.find('=');
        // "a=1&token=x" becomes "a=1&token=***"; a part without '=' is copied as it stands.
        out += eq != std::string::npos && IsSecretKey(part.substr(0, eq)) ? part.substr(0, eq + 1) + kMask : part;
        if (end == query.size()) break;
        out += '&';
        from = end + 1;
    }
    return out;
}

}  // namespace

// Gives the scheme in lower case, or an empty string, which matches none of the schemes compared
// below.
std::string SchemeOf(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return {};
    return Lower(url.substr(0, colon));
}

bool IsLiveSource(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    for (const char* live : {"rtsp", "rtsps", "rtp", "srtp", "udp", "tcp", "srt", "rist", "rtmp", "rtmps", "rtmpt",
                             "rtmpe", "mmsh", "mmst"}) {
        if (scheme == live) return true;
    }
    return false;
}

// Wider than IsLiveSource: it adds the schemes that fetch files over a network.
bool IsNetworkSource(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    return IsLiveSource(url) || scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "sftp";
}

std::string MaskedUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t host = scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", host), url.size());
    std::string out = url.substr(0, host);
    // The last '@' of the authority ends the user information: a password written unescaped may hold one.
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    std::size_t rest = host;
    if (at != std::string::npos && at >= host) {
        const std::size_t colon = url.find(':', host);
        // A colon after the '@' belongs to the port, and npos is larger than any position; in both
        // cases there is no password and the user name is copied whole.
        out += colon < at ? url.substr(host, colon + 1 - host) + kMask : url.substr(host, at - host);
        // Copying resumes at the '@' itself, so it appears in the result.
        rest = at;
    }
    const std::size_t query = url.find('?', authorityEnd);
    if (query == std::string::npos) return out + url.substr(rest);
    const std::size_t fragment = std::min(url.find('#', query), url.size());
    return out + url.substr(rest, query + 1 - rest) + MaskedQuery(url.substr(query + 1, fragment - query - 1)) +
           url.substr(fragment);
}

// An empty result means that no problem was found.
std::string UrlProblem(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const std::size_t host = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", host), url.size());
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    const std::size_t from = at != std::string::npos && at >= host ? at + 1 : host;
    std::string authority = url.substr(from, end - from);
    if (!authority.empty() && authority.front() == '[') {  // an IPv6 address in brackets
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return "the address in " + MaskedUrl(url) + " is not closed by ']'";
        // "h" stands in for the bracketed address, so that its colons are not taken for the
        // port's: "[::1]:554" becomes "h:554".
        authority = "h" + authority.substr(close + 1);
    }
    const std::size_t colon = authority.rfind(':');
    const std::string name = authority.substr(0, colon);
    if (name.empty() && url.compare(0, 6, "udp://") != 0 && url.compare(0, 6, "rtp://") != 0) {
        return MaskedUrl(url) + " names no host";  // udp and rtp may listen on every address
    }
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // The length and digit tests must come before std::stoi, which throws on text without a
        // number or on one too large for int.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) ||
            std::stoi(port) > 65535) {
            return "the port of " + MaskedUrl(url) + " is not a number from 0 to 65535";
        }
    }
    return {};
}

}  // namespace vx::tool
