/*
 * Turns the service's YAML text into a checked configuration, or into a single line of error
 * naming the file, line, key and reason. Control descends from the whole text through each section
 * to single values, and the helpers below the top level refuse a value by throwing, so that
 * nothing has to pass errors upward. ParseConfig alone catches these faults, and hands out the
 * configuration only when every check has passed. Text with units and names is judged by small
 * functions that return false instead of throwing, which leaves the wording of the reason to their
 * caller.
 */
#include "tools/service/Config.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace vx::service {

namespace {

// The first fault found; thrown inside the parser only, so that each check is one line.
struct CConfigFault {
    // Counted from 1, as editors do; 0 when the node has no position.
    int m_line;
    std::string m_key;
    std::string m_reason;
};

// yaml-cpp counts lines from 0 and marks an unknown position with -1, hence the shift by one and
// the 0.
int LineOf(const YAML::Node& node) { return node.Mark().line >= 0 ? node.Mark().line + 1 : 0; }

// Marked noreturn because callers rely on it: Boolean, for one, ends in a call to it without a
// return.
[[noreturn]] void Fail(const YAML::Node& node, const std::string& key, const std::string& reason) {
    throw CConfigFault{LineOf(node), key, reason};
}

// A map's members by name, each checked against the names it may hold; a name given twice is refused.
std::map<std::string, YAML::Node> Members(const YAML::Node& node, const std::string& key,
                                          const std::set<std::string>& allowed) {
    if (!node.IsMap()) Fail(node, key, "must be a mapping of keys");
    std::map<std::string, YAML::Node> members;
    for (auto it = node.begin(); it != node.end(); ++it) {
        // A key that is itself a list or mapping becomes the empty name, which no allowed set
        // holds, so the next check refuses it.
        const std::string name = it->first.IsScalar() ? it->first.Scalar() : std::string();
        // The top level passes an empty key, so its members are called "storage" and not
        // ".storage".
        const std::string path = key.empty() ? name : key + "." + name;
        if (allowed.count(name) == 0) Fail(it->first, path.empty() ? "(key)" : path, "unknown key");
        if (!members.emplace(name, it->second).second) Fail(it->first, path, "given twice");
    }
    // The map is sorted by name, so callers that loop over it meet members in alphabetical order,
    // not in the file's order. Values must therefore not depend on members handled before them.
    return members;
}

// Returns the scalar as written, without conversion. A key with nothing after it is a YAML null,
// not a scalar, and is refused; a quoted empty text passes, so callers that need content check for
// it.
std::string Text(const YAML::Node& node, const std::string& key) {
    if (!node.IsScalar()) Fail(node, key, "must be a text");
    return node.Scalar();
}

// Both bounds are allowed values. Callers that narrow the result to 32 bits depend on their upper
// bound fitting.
std::int64_t Seconds(const YAML::Node& node, const std::string& key, std::int64_t low, std::int64_t high) {
    std::int64_t seconds = 0;
    if (!ParseDuration(Text(node, key), &seconds)) Fail(node, key, "must be seconds, or a number with s, m, h or d");
    if (seconds < low || seconds > high) {
        Fail(node, key, "must be from " + std::to_string(low) + " to " + std::to_string(high) + " seconds");
    }
    return seconds;
}

// Exact match only: "True", "yes" and "1" are refused.
bool Boolean(const YAML::Node& node, const std::string& key) {
    const std::string text = Text(node, key);
    if (text == "true") return true;
    if (text == "false") return false;
    Fail(node, key, "must be true or false");
}

// "host:port", "[v6]:port".
void ParseListen(const YAML::Node& node, const std::string& key, CServiceConfig& config) {
    const std::string text = Text(node, key);
    // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // gives "[::1]" and "8080", and the brackets are then removed.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) Fail(node, key, "must be host:port");
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Judged by length and characters alone, without a lookup: "example.com" fails at its "x".
    const bool literal =
        !host.empty() && host.size() <= 45 && host.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
    if (!literal && host != "localhost") Fail(node, key, "the host must be an IP address or localhost");
    const std::string port = text.substr(colon + 1);
    // The order matters: at most five digits reach std::stoi, so it can neither throw nor
    // overflow, and 99999 is then caught by the range.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        Fail(node, key, "the port must be from 0 to 65535");
    }
    // Stored as an address, so that later users of the host need not resolve a name.
    config.m_listen_host = host == "localhost" ? "127.0.0.1" : host;
    config.m_listen_port = std::stoi(port);
}

void ParseRetention(const YAML::Node& node, CRetentionConfig& r) {
    for (const auto& [name, value] :
         Members(node, "retention", {"min_free", "max_age", "max_size_per_camera", "check_every"})) {
        const std::string key = "retention." + name;
        if (name == "min_free") {
            // ParseSize sets both fields, one of them to 0: "10%" gives 0 bytes and 10 percent,
            // "5GiB" gives the bytes and 0 percent.
            if (!ParseSize(Text(value, key), &r.m_min_free_bytes, &r.m_min_free_percent)) {
                Fail(value, key, "must be bytes (with B, KiB, MiB, GiB, TiB, KB, MB, GB, TB) or a percent below 100");
            }
        } else if (name == "max_age") {
            // The upper bound is 3153600000 seconds, more than 32 bits signed can hold, so this
            // value is not narrowed as the others are.
            r.m_max_age_seconds = Seconds(value, key, 60, 100LL * 365 * 86400);
        } else if (name == "max_size_per_camera") {
            std::uint64_t bytes = 0;
            double percent = 0.0;
            // A percentage has no meaning here. "0%" passes the percent test but comes with 0
            // bytes, so the last condition refuses it.
            if (!ParseSize(Text(value, key), &bytes, &percent) || percent > 0.0 || bytes == 0) {
                Fail(value, key, "must be bytes (with B, KiB, MiB, GiB, TiB, KB, MB, GB, TB)");
            }
            r.m_max_camera_bytes = bytes;
        } else {
            // Members let only the four names through, so this is check_every. A name added to
            // that list needs a branch of its own before this one.
            r.m_interval_seconds = static_cast<std::int32_t>(Seconds(value, key, 1, 3600));
        }
    }
}

// One member of a camera's entry into c.
void ParseCameraMember(const std::string& name, const YAML::Node& value, const std::string& k, CCameraConfig& c) {
    if (name == "name") {
        c.m_name = Text(value, k);
        if (!IsCameraName(c.m_name)) {
            Fail(value, k, "must be a folder name: 1 to 64 letters, digits, '.', '_' or '-', not . or ..");
        }
    } else if (name == "url") {
        c.m_url = Text(value, k);
        if (c.m_url.empty()) Fail(value, k, "is empty");
    } else if (name == "mode") {
        const std::string mode = Text(value, k);
        if (mode != "continuous" && mode != "events") Fail(value, k, "must be continuous or events");
        c.m_mode = mode == "continuous" ? ECameraMode::Continuous : ECameraMode::Events;
    } else if (name == "pre_record") {
        c.m_pre_seconds = static_cast<std::int32_t>(Seconds(value, k, 0, 300));
    } else if (name == "file_length") {
        c.m_file_seconds = static_cast<std::int32_t>(Seconds(value, k, 2, 86400));
    } else if (name == "post_record") {
        c.m_post_seconds = static_cast<std::int32_t>(Seconds(value, k, 1, 86400));
    } else if (name == "rtsp_client") {
        c.m_rtsp_client = Text(value, k);
        if (c.m_rtsp_client != "builtin" && c.m_rtsp_client != "libavformat") {
            Fail(value, k, "must be builtin or libavformat");
        }
    } else {
        // What remains of the allowed names is loop; a new name needs its branch above.
        c.m_loop = Boolean(value, k);
    }
}

CCameraConfig ParseCamera(const YAML::Node& node, const std::string& key) {
    CCameraConfig c;
    const auto members =
        Members(node, key, {"name", "url", "mode", "pre_record", "file_length", "post_record", "loop", "rtsp_client"});
    // Checked before any value is read; the fault carries the line of the camera's entry, as there
    // is no member to point at.
    for (const char* required : {"name", "url"}) {
        if (members.count(required) == 0) Fail(node, key + "." + required, "is missing");
    }
    for (const auto& [name, value] : members) ParseCameraMember(name, value, key + "." + name, c);
    // Needs the final mode, so it waits until all members are in. It looks at whether the key was
    // given, not at its value, so even a value equal to the default is refused in continuous mode.
    if (members.count("post_record") != 0 && c.m_mode == ECameraMode::Continuous) {
        Fail(members.at("post_record"), key + ".post_record", "is for cameras in events mode");
    }
    return c;
}

void ParseStorage(const YAML::Node& storage, CServiceConfig& config) {
    for (const auto& [name, value] : Members(storage, "storage", {"root"})) {
        config.m_root = Text(value, "storage." + name);
        if (!std::filesystem::path(config.m_root).is_absolute())
            Fail(value, "storage.root", "must be an absolute path");
    }
    // Reached by a mapping without root, such as "{}"; an empty text has already failed as not
    // absolute.
    if (config.m_root.empty()) Fail(storage, "storage.root", "is missing");
    // Works on the text alone, without touching the disk or following links: "/srv/./a/../rec/"
    // becomes "/srv/rec/", and the loop below cuts the final slash but leaves a lone "/".
    config.m_root = std::filesystem::path(config.m_root).lexically_normal().string();
    while (config.m_root.size() > 1 && config.m_root.back() == '/') config.m_root.pop_back();
}

void ParseApi(const YAML::Node& api, CServiceConfig& config) {
    for (const auto& [name, value] : Members(api, "api", {"listen", "token_file"})) {
        if (name == "listen") {
            ParseListen(value, "api.listen", config);
        } else {
            config.m_token_file = Text(value, "api.token_file");
            if (config.m_token_file.empty()) Fail(value, "api.token_file", "is empty");
        }
    }
    if (!IsLoopbackHost(config.m_listen_host) && config.m_token_file.empty()) {
        Fail(api, "api.token_file",
             "is required to listen on " + config.m_listen_host + " (only 127.0.0.1 and ::1 go without)");
    }
}

void ParseCameras(const YAML::Node& cameras, CServiceConfig& config) {
    if (!cameras.IsSequence()) Fail(cameras, "cameras", "must be a list");
    std::set<std::string> names;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const std::string key = "cameras[" + std::to_string(i) + "]";
        config.m_cameras.push_back(ParseCamera(cameras[i], key));
        // The camera is already in the list here, which does no harm, as a fault discards the
        // whole configuration.
        if (!names.insert(config.m_cameras.back().m_name).second) {
            Fail(cameras[i]["name"], key + ".name", "names a camera given before");
        }
    }
}

// Sections are read in this fixed order, so with several faults the one reported need not be the
// first in the file. Unknown and repeated top-level keys come before them all.
void ParseTop(const YAML::Node& root, CServiceConfig& config) {
    const auto top = Members(root, "", {"storage", "api", "retention", "cameras"});
    if (top.count("storage") == 0) Fail(root, "storage", "is missing");
    ParseStorage(top.at("storage"), config);
    if (top.count("api") != 0) ParseApi(top.at("api"), config);
    if (top.count("retention") != 0) ParseRetention(top.at("retention"), config.m_retention);
    if (top.count("cameras") == 0) Fail(root, "cameras", "is missing");
    ParseCameras(top.at("cameras"), config);
}

}  // namespace

// A field added to the camera's configuration must be added here too, or two cameras that differ
// only in it compare equal.
bool CCameraConfig::operator==(const CCameraConfig& o) const {
    return m_name == o.m_name && m_url == o.m_url && m_mode == o.m_mode && m_pre_seconds == o.m_pre_seconds &&
           m_file_seconds == o.m_file_seconds && m_post_seconds == o.m_post_seconds && m_loop == o.m_loop &&
           m_rtsp_client == o.m_rtsp_client;
}

// Sets either m_config or m_error, not both. Exceptions other than the two caught pass on to the
// caller.
CConfigResult ParseConfig(const std::string& text, const std::string& file) {
    CConfigResult result;
    try {
        const YAML::Node root = YAML::Load(text);
        CServiceConfig config;
        config.m_path = file;
        // Tested before ParseTop, which would otherwise report an empty file as not being a
        // mapping.
        if (!root.IsDefined() || root.IsNull()) throw CConfigFault{1, "storage", "is missing (the file is empty)"};
        ParseTop(root, config);
        result.m_config = std::move(config);
    } catch (const CConfigFault& f) {
        // Reads, for example, "vx.yaml:7: cameras[0].url: is empty"; cameras are counted from 0.
        result.m_error = file + ":" + std::to_string(f.m_line) + ": " + f.m_key + ": " + f.m_reason;
    } catch (const YAML::Exception& e) {
        result.m_error = file + ":" + std::to_string(e.mark.line + 1) + ": (yaml): " + e.msg;
    }
    return result;
}

CConfigResult LoadConfigFile(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {std::nullopt, path + ":0: (file): cannot be read"};
    char buffer[65536];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        text.append(buffer, n);
        // Stops at the first block past the limit, so a huge file is not read whole; the same test
        // after closing the file turns this into an error.
        if (text.size() > 16u * 1024u * 1024u) break;
    }
    std::fclose(f);
    if (text.size() > 16u * 1024u * 1024u) return {std::nullopt, path + ":0: (file): larger than 16 MiB"};
    return ParseConfig(text, path);
}

bool IsCameraName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (const char ch : name) {
        // std::isalnum is undefined for negative values, which a plain char may hold.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) == 0 && c != '.' && c != '_' && c != '-') return false;
        // Some locales count bytes above ASCII as letters; this keeps the answer the same in all
        // of them.
        if (c >= 0x80) return false;
    }
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

// Writes its outputs only on success. Units are case-sensitive and may follow spaces: "1.5 GiB" is
// split into 1.5 and "GiB" and gives 1610612736 bytes, while "1gb" is refused.
bool ParseSize(const std::string& text, std::uint64_t* bytes, double* percent) {
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    // std::stod also accepts "inf" and "nan", which the finiteness test turns away.
    if (used == 0 || !std::isfinite(value) || value < 0.0 || text[0] == '-' || text[0] == '+') return false;
    std::string unit = text.substr(used);
    while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
    if (unit == "%") {
        if (value >= 100.0) return false;
        *percent = value;
        *bytes = 0;
        return true;
    }
    static const std::map<std::string, double> kUnits{
        {"", 1.0},    {"B", 1.0},      {"KB", 1e3},        {"MB", 1e6},           {"GB", 1e9},
        {"TB", 1e12}, {"KiB", 1024.0}, {"MiB", 1048576.0}, {"GiB", 1073741824.0}, {"TiB", 1099511627776.0}};
    const auto it = kUnits.find(unit);
    if (it == kUnits.end()) return false;
    const double total = value * it->second;
    if (total >= 1.8e19) return false;
    *bytes = static_cast<std::uint64_t>(std::llround(total));
    *percent = 0.0;
    return true;
}

bool ParseDuration(const std::string& text, std::int64_t* seconds) {
    // std::stoll would skip leading spaces and accept a sign; requiring a digit first rules out
    // both.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) == 0) return false;
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        return false;
    }
    // Whatever follows the whole number must be exactly a unit: "90m" gives 5400, but "1.5h"
    // leaves ".5h" and "5 m" leaves " m", and both are refused.
    const std::string unit = text.substr(used);
    static const std::map<std::string, long long> kUnits{{"", 1}, {"s", 1}, {"m", 60}, {"h", 3600}, {"d", 86400}};
    const auto it = kUnits.find(unit);
    // Dividing the limit instead of multiplying the value keeps the test itself from overflowing:
    // with "d", up to 11574074 days pass.
    if (it == kUnits.end() || value > 1000000000000LL / it->second) return false;
    *seconds = value * it->second;
    return true;
}

}  // namespace vx::service
