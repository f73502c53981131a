/*
 * Parses JSON text into a tree of CJson values by recursive descent. ParseJson sets a CParser on
 * the text; Value picks the kind of value from the next character, and Array and Object call it
 * again for what they hold. They all share one position, m_p, which only moves forward, and a
 * failure at any depth returns false up the whole chain. A parse succeeds only if nothing but
 * white space follows the value.
 */
#include "test_json.h"

#include <cstdlib>

namespace vx::test {

namespace {

class CParser {
public:
    explicit CParser(const std::string& t) : m_t(t) {}
    bool Value(CJson& v) {
        Space();
        if (m_p >= m_t.size()) return false;
        const char c = m_t[m_p];
        if (c == '{') return Object(v);
        if (c == '[') return Array(v);
        if (c == '"') {
            v.m_type = CJson::EType::String;
            return String(v.m_string);
        }
        if (Word("true")) {
            v.m_type = CJson::EType::Bool;
            v.m_bool = true;
            return true;
        }
        if (Word("false")) {
            v.m_type = CJson::EType::Bool;
            return true;
        }
        if (Word("null")) return true;
        // strtod finds the end of the number itself: for "25," it stops at the comma and m_p moves
        // on by 2. If it takes no characters, the text is no value at all.
        const char* begin = m_t.c_str() + m_p;
        char* end = nullptr;
        v.m_number = std::strtod(begin, &end);
        if (end == begin) return false;
        v.m_type = CJson::EType::Number;
        m_p += static_cast<std::size_t>(end - begin);
        return true;
    }
    bool AtEnd() {
        Space();
        return m_p == m_t.size();
    }

private:
    void Space() {
        while (m_p < m_t.size() && (m_t[m_p] == ' ' || m_t[m_p] == '\n' || m_t[m_p] == '\r' || m_t[m_p] == '\t')) ++m_p;
    }
    bool Word(const char* w) {
        const std::string s(w);
        // compare cuts the range at the end of the text, so a shorter remainder just fails to
        // match.
        if (m_t.compare(m_p, s.size(), s) != 0) return false;
        m_p += s.size();
        return true;
    }
    bool String(std::string& out) {
        ++m_p;  // opening quote
        while (m_p < m_t.size() && m_t[m_p] != '"') {
            char c = m_t[m_p++];
            if (c == '\\') {
                if (m_p >= m_t.size()) return false;
                const char e = m_t[m_p++];
                switch (e) {
                    case 'n': c = '\n'; break;
                    case 't': c = '\t'; break;
                    case 'r': c = '\r'; break;
                    case 'u':
                        if (m_p + 4 > m_t.size()) return false;
                        c = static_cast<char>(std::strtol(m_t.substr(m_p, 4).c_str(), nullptr, 16));
                        m_p += 4;
                        break;
                    // A quote, backslash or slash after the backslash stands for itself.
                    default: c = e;
                }
            }
            out += c;
        }
        if (m_p >= m_t.size()) return false;
        ++m_p;
        return true;
    }
    bool Array(CJson& v) {
        v.m_type = CJson::EType::Array;
        ++m_p;
        Space();
        // The empty array is settled before the loop, which demands a value on each round; that is
        // also why "[1,]" is refused.
        if (m_p < m_t.size() && m_t[m_p] == ']') return ++m_p, true;
        for (;;) {
            CJson item;
            if (!Value(item)) return false;
            v.m_array.push_back(std::move(item));
            Space();
            if (m_p >= m_t.size()) return false;
            if (m_t[m_p++] == ']') return true;
            // m_p has already stepped past the character, so the comma is looked for one place
            // back.
            if (m_t[m_p - 1] != ',') return false;
        }
    }
    bool Object(CJson& v) {
        v.m_type = CJson::EType::Object;
        ++m_p;
        Space();
        if (m_p < m_t.size() && m_t[m_p] == '}') return ++m_p, true;
        for (;;) {
            Space();
            std::string key;
            if (m_p >= m_t.size() || m_t[m_p] != '"' || !String(key)) return false;
            Space();
            if (m_p >= m_t.size() || m_t[m_p++] != ':') return false;
            if (!Value(v.m_object[key])) return false;
            Space();
            if (m_p >= m_t.size()) return false;
            if (m_t[m_p++] == '}') return true;
            if (m_t[m_p - 1] != ',') return false;
        }
    }
    // Held by reference, so the text must outlive the parser, as it does in ParseJson.
    const std::string& m_t;
    std::size_t m_p = 0;
};

}  // namespace

const CJson& CJson::operator[](const std::string& key) const {
    // A missing key yields this shared default value, so lookups can be chained without checks; it
    // is static because a reference to it is returned.
    static const CJson kNull;
    const auto it = m_object.find(key);
    return it == m_object.end() ? kNull : it->second;
}

bool ParseJson(const std::string& text, CJson* out) {
    CParser p(text);
    *out = CJson();
    return p.Value(*out) && p.AtEnd();
}

}  // namespace vx::test
