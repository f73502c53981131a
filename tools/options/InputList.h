// The inputs of one run: each --input, then the lines of an --inputs file ("URL [name]"), with the name of
// the folder each records into.
#pragma once

#include <string>
#include <vector>

namespace vx::tool {

struct CInputEntry {
    std::string m_url;
    std::string m_name;  // one folder name; empty until named
};

// Lines of an inputs file: blank lines and lines starting with '#' are skipped. Empty with *error set on a
// line that does not fit.
std::vector<CInputEntry> ParseInputList(const std::string& text, std::string* error);

// Whether name may name an input, and so its folder (letters, digits, . _ -; not first a dot or dash).
bool IsUsableInputName(const std::string& name);

// Gives every unnamed input "input-<n>" (its place in the list) and checks that names are unique and
// usable as one folder name. Empty when all is well, else the problem.
std::string NameInputs(std::vector<CInputEntry>& inputs);

}  // namespace vx::tool
