// How the tool's messages name a result of the recorder.
#pragma once

#include <string>

#include "vexmora/Recorder.h"

namespace vx::tool {

// "<what it means> (result <number>)": the number the control's interface gives for it (vexmora::Code), as
// the tool has always shown it.
std::string ResultWithNumber(vexmora::Result result);

}  // namespace vx::tool
