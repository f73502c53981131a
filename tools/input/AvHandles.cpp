/*
 * Copies FFmpeg's message into a local buffer; unknown codes get a generic text.
 */
#include "tools/input/AvHandles.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vx::tool {

std::string AvError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

}  // namespace vx::tool
