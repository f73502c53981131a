#include "tools/report/ResultText.h"

#include "control/ResultCodes.h"

namespace vx::tool {

std::int32_t ResultNumber(vexmora::Result result) {
    using vexmora::Result;
    switch (result) {
        case Result::Ok: return vx::result::kOk;
        case Result::InvalidArgument: return vx::result::kFrameRefused;
        case Result::StreamExists: return vx::result::kStreamExists;
        case Result::UnknownStream: return vx::result::kBeginUnknownStream;
        case Result::UnknownFile: return vx::result::kUnknownFile;
        case Result::NoStoragePath: return vx::result::kStorageNoPath;
        case Result::StreamNotReady: return vx::result::kFrameNoStream;
        case Result::NoVideoParams: return vx::result::kBeginNoVideoParams;
        case Result::BadWidth: return vx::result::kParamBadWidth;
        case Result::StoragePathTooShort: return vx::result::kStoragePathTooShort;
        case Result::BadHeight: return vx::result::kParamBadHeight;
        case Result::StorageUnusable: return vx::result::kBeginStorageUnusable;
        case Result::StorageNotQueryable: return vx::result::kStorageNotQueryable;
        case Result::StorageFull: return vx::result::kStorageFull;
        case Result::OutOfMemory: return vx::result::kParamNoMemory;
        case Result::NoTask: return vx::result::kBeginNoTask;
        case Result::NoThread: return vx::result::kBeginNoThread;
        case Result::TooManyRecordings: return vx::result::kBeginTooManyRecordings;
        case Result::RecordingEnded: return vx::result::kExtendEnded;
        case Result::FrameTooLarge: return vx::result::kFrameTooLarge;
        case Result::NotStarted: break;  // no call of a started recorder gives it
    }
    return -100;
}

std::string ResultWithNumber(vexmora::Result result) {
    return std::string(vexmora::Text(result)) + " (result " + std::to_string(ResultNumber(result)) + ")";
}

}  // namespace vx::tool
