/*
 * Turns a libav error code into text through av_strerror's caller-supplied buffer.
 */
#include "tools/AvHandles.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vxtool {

std::string AvError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

}  // namespace vxtool
