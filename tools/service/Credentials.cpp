#include "tools/service/Credentials.h"

namespace vx::service {

namespace {

// Masks the user part of the URL that begins at `scheme` (the index of "://"), if it has one. Returns where
// scanning goes on.
std::size_t MaskAt(std::string& text, std::size_t scheme) {
    const std::size_t start = scheme + 3;
    // The authority ends at the first '/', '?', '#' or white space; its user part at its last '@'.
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != ' ' &&
           text[end] != '\n' && text[end] != '"' && text[end] != '\'') {
        ++end;
    }
    const std::size_t at = text.rfind('@', end == start ? start : end - 1);
    if (at == std::string::npos || at < start || at >= end) return end;
    text.replace(start, at - start, "***");
    return start + 3 + (end - at);
}

}  // namespace

std::string MaskCredentials(const std::string& url) { return MaskedText(url); }

std::string MaskedText(const std::string& text, const std::string& url) {
    std::string out = text;
    if (!url.empty()) {
        const std::string masked = MaskedText(url);
        for (std::size_t at = out.find(url); at != std::string::npos; at = out.find(url, at + masked.size())) {
            out.replace(at, url.size(), masked);
        }
    }
    for (std::size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at)) {
        at = MaskAt(out, at);
    }
    return out;
}

}  // namespace vx::service
