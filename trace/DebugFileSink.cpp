#include <cstdio>
#include <string>
#include <utility>

#include "platform/File.h"
#include "platform/Lock.h"
#include "trace/DebugGlobals.h"
#include "trace/DebugRecord.h"
#include "trace/DebugSinks.h"

namespace vx {

namespace {

// A log file that cannot be created safely: the file sink stays off for this start, said once on stderr
// (the trace itself has nowhere to say it).
void FileSinkOff(const char* why) {
    g_file_enable.store(0);
    std::fprintf(stderr, "vexmora trace: %s; log file trace off\n", why);
}

}  // namespace

void DebugCloseLogFile() {
    if (g_log_fp) {
        std::fflush(g_log_fp.get());
        g_log_fp.reset();
    }
}

void DebugFileSinkWrite(const LocalTime& time, const char* record, std::size_t length) {
    CAutoLock lock(DebugTraceLock());
    // A thread that passed the switch just before the last DebugRelease must not reopen (and empty) a file.
    if (g_file_enable.load() == 0 || !g_log_buffer) return;

    if (g_log_fp && time.day != g_log_day) {
        DebugCloseLogFile();
        g_log_records = 0;
        g_log_index = 0;
    } else if (g_log_records == kDebugRecordsPerFile) {
        if (g_log_fp) {
            DebugCloseLogFile();
            ++g_log_index;
        }
        g_log_records = 0;
    } else {
        ++g_log_records;
    }
    g_log_day = time.day;

    if (!g_log_fp) {
        char name[kDebugLogNameSize];
        if (g_log_name_part[0] == '\0') {
            FileSinkOff("no random part for the log file names could be drawn");
            return;
        }
        if (DebugFormatLogFileName(name, sizeof name, g_debugfilepath, time, g_start_time, g_log_index,
                                   g_log_name_part)) {
            // Created new and for the owner only: nothing planted under the name is followed or emptied, and
            // nobody else reads the paths and addresses the records hold.
            CFileHandle file;
            const FsCreateResult created = FsCreateNewFile(name, true, &file);
            if (created == FsCreateResult::kNameTaken) {
                FileSinkOff((std::string("something else already has the name ") + name).c_str());
                return;
            }
            if (created == FsCreateResult::kCreated) g_log_fp.reset(FsStreamFromFile(std::move(file), "wb+"));
            // Should the runtime refuse the buffer, the stream keeps its own: slower, still correct.
            if (g_log_fp) (void)std::setvbuf(g_log_fp.get(), g_log_buffer.get(), _IOFBF, kDebugStreamBufferUsed);
        }
    }
    // When the open failed this record is lost to the file; the next one tries the same name again.
    if (g_log_fp) std::fwrite(record, 1, length, g_log_fp.get());
}

}  // namespace vx
