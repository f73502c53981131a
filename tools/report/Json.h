// A small writer of one-line JSON objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::tool {

std::string JsonQuote(const std::string& text);
// [a,b,...] of already encoded values.
std::string JsonArray(const std::vector<std::string>& encoded);
// [...] of texts, each quoted.
std::string JsonTextArray(const std::vector<std::string>& texts);

// Builds {"key":value,...} one member at a time.
class CJsonObject {
public:
    CJsonObject& Add(const std::string& key, const std::string& value);
    CJsonObject& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    CJsonObject& Add(const std::string& key, std::int64_t value);
    CJsonObject& Add(const std::string& key, double value);
    CJsonObject& Add(const std::string& key, bool value);
    CJsonObject& AddRaw(const std::string& key, const std::string& json);  // an already encoded value
    std::string Str() const { return "{" + m_body + "}"; }

private:
    void Key(const std::string& key);
    std::string m_body;
};

}  // namespace vx::tool
