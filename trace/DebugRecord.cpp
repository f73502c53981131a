/*
 * Turns trace data into text in buffers the caller owns, through snprintf and without allocating.
 * For one trace call the header is formatted first, then its text is passed into the record, whose
 * returned length goes to the sinks. Records may be cut to fit, while a log file name is either
 * complete or refused.
 */
#include "trace/DebugRecord.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/Storage.h"
#include "trace/DebugGlobals.h"

namespace vx {

namespace {

// Null for %s is undefined behaviour in snprintf, so callers' texts pass through here first.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// snprintf's result turned into the length actually stored.
std::size_t StoredLength(int wanted, std::size_t size) {
    if (wanted < 0 || size == 0) return 0;
    const auto length = static_cast<std::size_t>(wanted);
    // The wanted length leaves out the terminator: with size 8, a wanted 7 is stored whole, while
    // 8 or 20 gives 7.
    return length < size ? length : size - 1;
}

}  // namespace

void DebugFormatHeader(char* header, std::size_t size, const LocalTime& time, const void* object,
                       std::uint32_t threadId) {
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const int n = std::snprintf(header, size, "%02d-%02d %02d:%02d:%02d,this=0x%" PRIxPTR ",Tid=0x%" PRIX32, time.month,
                                time.day, time.hour, time.minute, time.second, address, threadId);
    if (n < 0 && size > 0) header[0] = '\0';
}

std::size_t DebugFormatRecord(char* record, std::size_t size, bool longForm, const char* message, const char* function,
                              const char* file, int line, const char* header) {
    int n;
    if (longForm) {
        n = std::snprintf(record, size, "%s:%s-----------fun=%s\r\n\t\tfile:%s,line:%d\t\t%s\r\n", kDebugTag,
                          OrEmpty(message), OrEmpty(function), OrEmpty(file), line, OrEmpty(header));
    } else {
        n = std::snprintf(record, size, "%s:%s,%s\r\n", kDebugTag, OrEmpty(header), OrEmpty(message));
    }
    const std::size_t length = StoredLength(n, size);
    // After a failed snprintf length is 0, so this leaves an empty string.
    if (size > 0) record[length] = '\0';
    return length;
}

bool DebugFormatLogFileName(char* name, std::size_t size, const char* folder, const LocalTime& time,
                            const char* startTime, int index, const char* namePart) {
    const int n =
        std::snprintf(name, size, "%s%c%s_%04d%02d%02d_%s_%d_%s.log", OrEmpty(folder), kPathSeparator, kDebugTag,
                      time.year, time.month, time.day, OrEmpty(startTime), index, OrEmpty(namePart));
    // n equal to size is already too long, as the terminator needs a byte. Cutting would drop the
    // end, where index and namePart tell files apart.
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        if (size > 0) name[0] = '\0';
        return false;
    }
    return true;
}

void DebugFormatStartTime(char* startTime, std::size_t size, const LocalTime& time) {
    const int n = std::snprintf(startTime, size, "%02d%02d%02d", time.hour, time.minute, time.second);
    if (n < 0 && size > 0) startTime[0] = '\0';
}

}  // namespace vx
