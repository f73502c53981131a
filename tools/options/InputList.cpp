/*
 * Reads the text of a list file into entries of URL and name, then settles the folder name of
 * every input of a run. Parsing takes names as written. NameInputs judges them later and needs the
 * complete list, because it numbers by position.
 */
#include "tools/options/InputList.h"

#include <set>
#include <sstream>

namespace vx::tool {

// A name comes from a file and becomes a folder inside the storage folder: one plain path component,
// never a way out of it.
bool IsUsableInputName(const std::string& name) {
    // Refusing a first dot also rules out "." and "..", the two names that would lead out of the
    // storage folder.
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::vector<CInputEntry> ParseInputList(const std::string& text, std::string* error) {
    std::vector<CInputEntry> inputs;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        CInputEntry entry;
        // Leading blanks are skipped, so an indented '#' line is a comment too. After a URL '#' is
        // an ordinary word: "a.avi # x" fails as three words.
        if (!(words >> entry.m_url) || entry.m_url[0] == '#') continue;
        words >> entry.m_name;
        std::string more;
        if (words >> more) {
            *error = "line " + std::to_string(number) + ": more than a URL and a name";
            return {};
        }
        inputs.push_back(std::move(entry));
    }
    return inputs;
}

std::string NameInputs(std::vector<CInputEntry>& inputs) {
    std::set<std::string> taken;
    for (const CInputEntry& in : inputs) {
        if (!in.m_name.empty()) {
            if (!IsUsableInputName(in.m_name)) {
                return "input name \"" + in.m_name + "\" is not a plain folder name (letters, digits, . _ -)";
            }
            if (!taken.insert(in.m_name).second) return "input name \"" + in.m_name + "\" is given twice";
        }
    }
    // Given names are all taken by now, so an unnamed second input beside one called "input-2" is
    // refused, not renumbered.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].m_name.empty()) continue;
        inputs[i].m_name = "input-" + std::to_string(i + 1);
        if (!taken.insert(inputs[i].m_name).second) return "input name \"" + inputs[i].m_name + "\" is given twice";
    }
    return {};
}

}  // namespace vx::tool
