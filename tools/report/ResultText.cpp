/*
 * Builds the phrase from a result's meaning and its numeric code.
 */
#include "tools/report/ResultText.h"

namespace vx::tool {

std::string ResultWithNumber(vexmora::Result result) {
    return std::string(vexmora::Text(result)) + " (result " + std::to_string(vexmora::Code(result)) + ")";
}

}  // namespace vx::tool
