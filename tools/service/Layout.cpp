#include "tools/service/Layout.h"

#include <cctype>
#include <cstdio>
#include <mutex>

namespace vx::service {

namespace {

// std::localtime shares one result in the process, and it and std::mktime share the time zone's state:
// every call of either goes through here, under one lock.
std::mutex& TimeLock() {
    static std::mutex lock;
    return lock;
}

std::tm LocalParts(std::time_t t) {
    const std::lock_guard<std::mutex> hold(TimeLock());
    const std::tm* parts = std::localtime(&t);
    return parts != nullptr ? *parts : std::tm{};
}

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

int Number(const std::string& text, std::size_t from, std::size_t count) { return std::stoi(text.substr(from, count)); }

// A run of one or more digits from `from`; where it ends.
std::size_t DigitRun(const std::string& text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    return end;
}

}  // namespace

std::time_t LocalMakeTime(std::tm parts) {
    const std::lock_guard<std::mutex> hold(TimeLock());
    return std::mktime(&parts);
}

std::string DayName(std::time_t t) {
    const std::tm parts = LocalParts(t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (parts.tm_year + 1900) % 10000, (parts.tm_mon + 1) % 100,
                  parts.tm_mday % 100);
    return text;
}

std::time_t NextLocalMidnight(std::time_t t) {
    std::tm parts = LocalParts(t);
    parts.tm_hour = 0;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    parts.tm_mday += 1;
    parts.tm_isdst = -1;
    return LocalMakeTime(parts);
}

bool IsDayName(const std::string& name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
    if (!Digits(name, 0, 4) || !Digits(name, 5, 2) || !Digits(name, 8, 2)) return false;
    const int month = Number(name, 5, 2);
    const int day = Number(name, 8, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool IsRecordingName(const std::string& name) {
    // HHMMSS "-" ("av"|"vv") "-" digits [ "_" digits ] ".avi"
    if (name.size() < 15 || !Digits(name, 0, 6) || name[6] != '-') return false;
    if (name.compare(7, 3, "av-") != 0 && name.compare(7, 3, "vv-") != 0) return false;
    std::size_t at = DigitRun(name, 10);
    if (at == 10) return false;
    if (at < name.size() && name[at] == '_') {
        const std::size_t end = DigitRun(name, at + 1);
        if (end == at + 1) return false;
        at = end;
    }
    return name.compare(at, std::string::npos, ".avi") == 0;
}

std::optional<std::time_t> BeginTimeOf(const std::string& day, const std::string& name) {
    if (!IsDayName(day) || !IsRecordingName(name)) return std::nullopt;
    std::tm parts{};
    parts.tm_year = Number(day, 0, 4) - 1900;
    parts.tm_mon = Number(day, 5, 2) - 1;
    parts.tm_mday = Number(day, 8, 2);
    parts.tm_hour = Number(name, 0, 2);
    parts.tm_min = Number(name, 2, 2);
    parts.tm_sec = Number(name, 4, 2);
    parts.tm_isdst = -1;
    const std::time_t t = LocalMakeTime(parts);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

std::string IsoTime(std::time_t t) {
    const std::tm parts = LocalParts(t);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &parts);
    std::string iso = text;
    if (iso.size() == 24) iso.insert(22, ":");  // +0100 -> +01:00
    return iso;
}

}  // namespace vx::service
