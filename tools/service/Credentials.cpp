#include "tools/service/Credentials.h"

#include <cctype>

#include "tools/input/SourceUrl.h"

namespace vx::service {

namespace {

// Where the URL that has its "://" at `scheme` begins (its scheme's first letter) and ends (white space or a
// quote), in a line of text.
std::size_t UrlBegin(const std::string& text, std::size_t scheme) {
    std::size_t begin = scheme;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) != 0 || text[begin - 1] == '+' ||
                         text[begin - 1] == '-' || text[begin - 1] == '.')) {
        --begin;
    }
    return begin;
}

std::size_t UrlEnd(const std::string& text, std::size_t from) {
    const std::size_t end = text.find_first_of(" \t\r\n\"'<>", from);
    return end == std::string::npos ? text.size() : end;
}

}  // namespace

std::string MaskCredentials(const std::string& url) { return vx::tool::MaskedUrl(url); }

std::string MaskedText(const std::string& text, const std::string& url) {
    std::string out = text;
    if (!url.empty()) {
        // The camera's own URL as a whole, also where its password holds what would end a URL in a text.
        const std::string masked = vx::tool::MaskedUrl(url);
        for (std::size_t at = out.find(url); at != std::string::npos; at = out.find(url, at + masked.size())) {
            out.replace(at, url.size(), masked);
        }
    }
    for (std::size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at)) {
        const std::size_t begin = UrlBegin(out, at);
        const std::size_t end = UrlEnd(out, at + 3);
        const std::string masked = vx::tool::MaskedUrl(out.substr(begin, end - begin));
        out.replace(begin, end - begin, masked);
        at = begin + masked.size();
    }
    return out;
}

}  // namespace vx::service
