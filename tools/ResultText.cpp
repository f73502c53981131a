/*
 * Turns negative result codes into message text through two separate tables, because one number
 * means different things in each: -3 is a failed storage check when a file is begun, but a folder
 * that cannot be queried in the storage check itself.
 */
#include "tools/ResultText.h"

namespace vx::tool {

std::string BeginFileResultText(std::int32_t code) {
    switch (code) {
        case -1: return "the stream is not registered";
        case -2: return "the video parameters are not set";
        case -3: return "the storage check failed (missing folder, or less than 200 MiB free)";
        case -5: return "the recording could not be started (no task)";
        case -6: return "the recording could not be started (no record thread)";
        case -7: return "ten recordings are already busy on this stream";
        // -4 has no entry here and reads "unknown result -4".
        default: return "unknown result " + std::to_string(code);
    }
}

std::string StorageCheckText(std::int32_t code) {
    switch (code) {
        case -1: return "no storage folder given";
        case -2: return "the storage path is too short";
        case -3: return "the storage folder cannot be queried (missing?)";
        case -4: return "less than 200 MiB free";
        default: return "unknown result " + std::to_string(code);
    }
}

}  // namespace vx::tool
