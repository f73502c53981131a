// One run of the tool: registers the streams, feeds them from the input, begins a recording on each after
// the pre-record time is buffered, reports the files as they come and reads them back at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/Clock.h"
#include "tools/FrameSource.h"
#include "tools/MediaInput.h"
#include "tools/RecorderApi.h"
#include "tools/Reporter.h"
#include "tools/ToolOptions.h"

namespace vxtool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;     // input, storage or recorder refused
constexpr int kExitProblems = 3;   // recorded, but something is missing, lost or unreadable

// The pre-record time that sizes a stream's ring buffers so that they hold pre + 2 seconds of the input
// (the recorder sizes them for 25 frames per second). Never below the requested pre-record time.
std::int32_t SizingPreRecordTime(std::int32_t pre, double videoFps, double audioFps);

// The folder a stream records into: the storage folder itself for one stream, "stream-<id>" inside it
// for several, so that recordings begun in the same second never meet on one name.
std::string StreamFolder(const std::string& out, std::int32_t streams, std::int32_t streamId);

struct CSessionHooks {
    std::function<int()> m_stop_signal;       // 0 = go on, else the signal number
    std::function<std::string(int)> m_signal_name;
    std::function<CFileReport(const std::string&, const std::vector<std::uint8_t>&)> m_probe = ProbeFile;
};

class CRecordSession : private IRecordEvents {
public:
    CRecordSession(const CToolOptions& options, const CInputDescription& input, IFrameSource& source,
                   IRecorderApi& recorder, CReporter& reporter, IClock& clock, CSessionHooks hooks);
    ~CRecordSession() override;
    CRecordSession(const CRecordSession&) = delete;
    CRecordSession& operator=(const CRecordSession&) = delete;

    // Returns the exit code.
    int Run();

    struct CState;

private:
    void OnProcessBegin(std::int32_t fileId, const std::string& path) override;
    void OnProcessEnd(std::int32_t fileId, const std::string& path) override;
    std::unique_ptr<CState> m_s;
};

}  // namespace vxtool
