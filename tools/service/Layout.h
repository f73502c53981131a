// Where the service's files go: <root>/<camera>/<YYYY-MM-DD>/, the day by local time, and which names in
// there are the service's own: the recorder's final file names ("HHMMSS-av-N.avi", "HHMMSS-vv-N.avi", with
// "_k" before ".avi" when a name was taken). Temporary files end in ".tmp" and never match.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vx::service {

// std::mktime of a local time, safe beside the other local-time calls here (any thread).
std::time_t LocalMakeTime(std::tm parts);
// "YYYY-MM-DD" of the local day t falls in.
std::string DayName(std::time_t t);
// The next local midnight after t.
std::time_t NextLocalMidnight(std::time_t t);
// A "YYYY-MM-DD" folder name of a real date.
bool IsDayName(const std::string& name);
// One of the recorder's final file names.
bool IsRecordingName(const std::string& name);
// The local time a file of that day and name began (its name's HHMMSS), or nothing for a name of neither.
std::optional<std::time_t> BeginTimeOf(const std::string& day, const std::string& name);
// "2027-01-03T14:05:09+01:00": a local time as ISO 8601 with its offset.
std::string IsoTime(std::time_t t);

}  // namespace vx::service
