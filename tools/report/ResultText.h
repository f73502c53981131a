// How the tool's messages name a result of the recorder.
#pragma once

#include <cstdint>
#include <string>

#include "vexmora/Recorder.h"

namespace vx::tool {

// The number the messages show beside a result: the recorder's result code of the call, as the tool has
// always shown it (-1 an unknown stream, -3 a failed storage check, ...).
std::int32_t ResultNumber(vexmora::Result result);
// "<what it means> (result <number>)".
std::string ResultWithNumber(vexmora::Result result);

}  // namespace vx::tool
