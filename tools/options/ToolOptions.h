// The command line of vexmora-record: what to record, where, and how it is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/options/InputList.h"

namespace vx::tool {

// Streams one process records at most (the scale this tool is measured at, with room).
constexpr std::int32_t kMaxStreams = 1024;

struct CToolOptions {
    std::vector<CInputEntry> m_inputs;  // each --input, then the --inputs file's; empty = the bundled sample
    std::string m_out = "recordings";
    std::int32_t m_pre = 3;        // pre-record seconds
    std::int32_t m_duration = 20;  // total seconds of each recording
    std::int32_t m_max_file = 8;   // longest file, seconds
    std::int32_t m_stream_type = -1;
    std::int32_t m_streams = 1;
    bool m_loop = false;          // replay a file input endlessly
    std::int32_t m_timeout = 10;  // network inputs: seconds an open or a read may wait
    std::string m_rtsp_transport = "tcp";
    std::string m_rtsp_client = "builtin";  // RTSP over TCP: the tool's own client, or FFmpeg's ("libavformat")
    std::int32_t m_reconnect = -1;          // attempts in a row to reopen a lost network input; -1 no limit, 0 none
    bool m_json = false;
    bool m_discard = false;  // check each file as it ends, keep its figures, delete it
    std::string m_repair;    // a file or folder to repair instead of recording; empty = record
    int m_umask = -1;        // the file mode creation mask to record with (0 to 0777); -1 = the process's
};

// The most bytes of an --inputs file that are read: a list of as many inputs as one process takes, with
// long URLs, is far smaller; a device or a huge file is refused after reading this much.
constexpr std::size_t kMaxInputListBytes = 1u << 20;

// Outcome of parsing: either options to run with, or an exit (help text or an error already worded).
struct CParseResult {
    bool m_run = false;
    int m_exit_code = 0;
    std::string m_message;  // help text (exit 0) or one error line (exit 2)
    CToolOptions m_options;
};

// argv[0] is the program name. Never throws.
CParseResult ParseToolOptions(const std::vector<std::string>& args);

}  // namespace vx::tool
