// The text of a trace record and the name of a log file. Pure formatting: no state, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Time.h"

namespace vx {

// "%02d-%02d %02d:%02d:%02d,this=0x%x,Tid=0x%X": month, day, hour, minute, second, the object's address
// (lower-case hex, full pointer width, no padding) and the thread id (upper-case hex).
void DebugFormatHeader(char* header, std::size_t size, const LocalTime& time, const void* object,
                       std::uint32_t threadId);

// Builds the record into record (size bytes, cut to size - 1 characters) and returns its length.
// Short form: "VX:<header>,<message>\r\n". Long form: "VX:<message>-----------fun=<function>\r\n"
// "\t\tfile:<file>,line:<line>\t\t<header>\r\n". Null texts print as empty.
std::size_t DebugFormatRecord(char* record, std::size_t size, bool longForm, const char* message, const char* function,
                              const char* file, int line, const char* header);

// "<folder><separator>VX_<yyyymmdd>_<startTime>_<index>_<namePart>.log" with the platform's separator.
// false (and name empty) when the name does not fit in size bytes.
bool DebugFormatLogFileName(char* name, std::size_t size, const char* folder, const LocalTime& time,
                            const char* startTime, int index, const char* namePart);

// The configuration load time as "%02d%02d%02d" of hour, minute and second.
void DebugFormatStartTime(char* startTime, std::size_t size, const LocalTime& time);

}  // namespace vx
