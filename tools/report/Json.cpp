/*
 * Encodes values as JSON text and joins them into arrays and objects. Keys and text values both go
 * through JsonQuote, which escapes line breaks, so a result stays on one line unless AddRaw brings
 * a break in. An object gathers its members in m_body without the braces, which Str puts around
 * them; a key added twice appears twice.
 */
#include "tools/report/Json.h"

#include <cmath>
#include <cstdio>

namespace vx::tool {

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // control characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;  // UTF-8 passes through
                }
        }
    }
    return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& encoded) {
    std::string out = "[";
    // A size above 1 means that a value already follows the bracket.
    for (const std::string& e : encoded) out += (out.size() > 1 ? "," : "") + e;
    return out + "]";
}

std::string JsonTextArray(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    quoted.reserve(texts.size());
    for (const std::string& t : texts) quoted.push_back(JsonQuote(t));
    return JsonArray(quoted);
}

void CJsonObject::Key(const std::string& key) {
    if (!m_body.empty()) m_body += ",";
    m_body += JsonQuote(key) + ":";
}

CJsonObject& CJsonObject::Add(const std::string& key, const std::string& value) {
    Key(key);
    m_body += JsonQuote(value);
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& key, std::int64_t value) {
    Key(key);
    m_body += std::to_string(value);
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& key, double value) {
    Key(key);
    // JSON has no NaN or infinity, and printf would write them as bare words that a parser
    // rejects.
    if (!std::isfinite(value)) {
        m_body += "null";
        return *this;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    m_body += buf;
    return *this;
}

CJsonObject& CJsonObject::Add(const std::string& key, bool value) {
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

// The text goes in unchecked, so it must be one complete JSON value.
CJsonObject& CJsonObject::AddRaw(const std::string& key, const std::string& json) {
    Key(key);
    m_body += json;
    return *this;
}

}  // namespace vx::tool
