// The trace configuration parser on arbitrary text, and its two value readers against plain reference
// readings of the same text. The parser may create the log folder it is given: the input's path separators
// are replaced so that every such folder is a single name inside a scratch folder, removed again after
// each run.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "trace/DebugConfig.h"
#include "trace/DebugGlobals.h"
#include "trace/debug_util.h"

namespace {

// atoi as the C library reads it, clamped to int.
int ReferenceAtoi(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "vx_fuzz_trace_config";
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    CFuzzInput in(data, size);
    const std::size_t keyLength = in.Below(8);
    const std::vector<std::uint8_t> keyBytes = in.Bytes(keyLength);
    const std::vector<std::uint8_t> textBytes = in.Bytes(size);
    std::string key(keyBytes.begin(), keyBytes.end());
    std::string text(textBytes.begin(), textBytes.end());
    key = key.c_str();  // both are C strings to the parser
    text = text.c_str();
    for (char& c : text) {
        if (c == '/' || c == '\\') c = '_';
    }

    // DebugFindValue: the first occurrence of the key, the value up to the next ';', cut to room - 1.
    for (std::size_t room : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
        std::vector<char> value(room, 'x');
        const vx::DebugKeyState state = vx::DebugFindValue(text.c_str(), key.c_str(), value.data(), room);
        const std::size_t at = text.find(key);
        if (at == std::string::npos) {
            FUZZ_CHECK(state == vx::DebugKeyState::kAbsent);
            FUZZ_CHECK(value[0] == '\0');
            continue;
        }
        const std::size_t end = text.find(';', at + key.size());
        if (end == std::string::npos) {
            FUZZ_CHECK(state == vx::DebugKeyState::kNoValue);
            FUZZ_CHECK(value[0] == '\0');
            continue;
        }
        FUZZ_CHECK(state == vx::DebugKeyState::kValue);
        const std::string want = text.substr(at + key.size(), end - at - key.size()).substr(0, room - 1);
        FUZZ_CHECK(std::strlen(value.data()) == want.size());
        FUZZ_CHECK(want == value.data());
    }

    // DebugAtoi agrees with the C library's reading, saturated to int.
    FUZZ_CHECK(vx::DebugAtoi(text.c_str()) == ReferenceAtoi(text.c_str()));

    DebugParseConfig(text.c_str());

    // A folder the parser created for this run is removed again (only if empty, never anything else).
    char folder[vx::kDebugFolderSize];  // the parser's own room, so the name is cut the same way
    if (vx::DebugFindValue(text.c_str(), "debugfilepath=", folder, sizeof folder) == vx::DebugKeyState::kValue &&
        folder[0] != '\0' && std::strcmp(folder, ".") != 0 && std::strcmp(folder, "..") != 0) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec)) {
            std::filesystem::remove(folder, ec);
        }
    }
    return 0;
}
