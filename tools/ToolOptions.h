// The command line of vexmora-record: what to record, where, and how it is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxtool {

struct CToolOptions {
    std::string m_input;           // file or URL; empty = the bundled sample
    std::string m_out = "recordings";
    std::int32_t m_pre = 3;        // pre-record seconds
    std::int32_t m_duration = 20;  // total seconds of each recording
    std::int32_t m_max_file = 8;   // longest file, seconds
    std::int32_t m_stream_type = -1;
    std::int32_t m_streams = 1;
    bool m_loop = false;           // replay a file input endlessly
    bool m_json = false;
    bool m_discard = false;        // check each file as it ends, keep its figures, delete it
    std::string m_repair;          // a file or folder to repair instead of recording; empty = record
};

// Outcome of parsing: either options to run with, or an exit (help text or an error already worded).
struct CParseResult {
    bool m_run = false;
    int m_exit_code = 0;
    std::string m_message;  // help text (exit 0) or one error line (exit 2)
    CToolOptions m_options;
};

// argv[0] is the program name. Never throws.
CParseResult ParseToolOptions(const std::vector<std::string>& args);

}  // namespace vxtool
