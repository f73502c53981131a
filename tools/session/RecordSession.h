// One run of the tool: opens the inputs, registers their streams, feeds them on threads of their own,
// begins a recording on each stream once the pre-record time is buffered, follows the sources (stalls,
// losses, reconnects, time-stamp jumps), reports the files as they come and reads them back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/feed/Feed.h"
#include "tools/feed/RecorderApi.h"
#include "tools/input/Clock.h"
#include "tools/options/ToolOptions.h"
#include "tools/report/ExitCodes.h"
#include "tools/report/FileProbe.h"
#include "tools/report/Reporter.h"
#include "tools/session/StorageFolder.h"

namespace vx::tool {

// The pre-record time that sizes a stream's ring buffers so that they hold pre + 2 seconds of the input
// (the recorder sizes them for 25 frames per second). Never below the requested pre-record time.
std::int32_t SizingPreRecordTime(std::int32_t pre, double videoFps, double audioFps);

// The folder a stream records into: the input's folder itself for one stream, "stream-<id>" inside it
// for several, so that recordings begun in the same second never meet on one name.
std::string StreamFolder(const std::string& out, std::int32_t streams, std::int32_t streamId);

// One input of the run.
struct CSessionInput {
    std::string m_name;  // in events and the summary
    std::string m_url;
    std::string m_folder;  // where its streams record
    bool m_live = false;   // a network source: it may be down at first, stall, be lost and come back
    bool m_paced = true;   // pushed at the pace of its time stamps (all but a source that sends at its own)
    SourceOpener m_open;   // opens it (again); called on any thread
};

struct CSessionHooks {
    std::function<int()> m_stop_signal;  // 0 = go on, else the signal number
    std::function<std::string(int)> m_signal_name;
    std::function<CFileReport(const std::string&, const std::vector<std::uint8_t>&)> m_probe = ProbeFile;
    // Bytes the caller may still write on the volume of a folder (a file that failed is judged by it).
    std::function<std::uint64_t(const std::string&)> m_available_bytes = AvailableBytes;
    // Threads that feed file inputs (live ones get one each); 0: the thread that runs the session feeds
    // between its waits, so that a test's clock decides everything.
    unsigned m_feed_threads = 0;
};

class CRecordSession {
public:
    CRecordSession(const CToolOptions& options, std::vector<CSessionInput> inputs, IRecorderApi& recorder,
                   CReporter& reporter, IClock& clock, CSessionHooks hooks);
    ~CRecordSession();
    CRecordSession(const CRecordSession&) = delete;
    CRecordSession& operator=(const CRecordSession&) = delete;

    // Returns the exit code.
    int Run();

    struct CState;

private:
    void OnProcessBegin(std::int32_t fileId, const std::string& path);
    void OnProcessEnd(std::int32_t fileId, const std::string& path);
    std::unique_ptr<CState> m_s;
};

}  // namespace vx::tool
