#include "tools/report/ResultText.h"

namespace vx::tool {

std::int32_t ResultNumber(vexmora::Result result) {
    using vexmora::Result;
    switch (result) {
        case Result::Ok: return 0;
        case Result::InvalidArgument:
        case Result::StreamExists:
        case Result::UnknownStream:
        case Result::UnknownFile:
        case Result::NoStoragePath: return -1;
        case Result::StreamNotReady:
        case Result::NoVideoParams:
        case Result::BadWidth:
        case Result::StoragePathTooShort: return -2;
        case Result::BadHeight:
        case Result::StorageUnusable:
        case Result::StorageNotQueryable: return -3;
        case Result::StorageFull: return -4;
        case Result::OutOfMemory:
        case Result::NoTask: return -5;
        case Result::NoThread: return -6;
        case Result::TooManyRecordings: return -7;
        case Result::RecordingEnded: return -2;  // as the control says it
        case Result::NotStarted: break;          // no call of a started recorder gives it
    }
    return -100;
}

std::string ResultWithNumber(vexmora::Result result) {
    return std::string(vexmora::Text(result)) + " (result " + std::to_string(ResultNumber(result)) + ")";
}

}  // namespace vx::tool
