// A small JSON reader for the tool's --json lines.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx::test {

struct CJson {
    enum class EType { Null, Bool, Number, String, Array, Object } m_type = EType::Null;
    bool m_bool = false;
    double m_number = 0.0;
    std::string m_string;
    std::vector<CJson> m_array;
    std::map<std::string, CJson> m_object;

    // The member, or a null value when there is none.
    const CJson& operator[](const std::string& key) const;
    bool Has(const std::string& key) const { return m_object.count(key) != 0; }
};

// false when text is not exactly one JSON value.
bool ParseJson(const std::string& text, CJson* out);

}  // namespace vx::test
