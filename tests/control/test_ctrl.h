// Helpers shared by the control's tests: host byte records, a trace recorder, a recording event sink and
// a look into the control's stream list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/EventProxy.h"
#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"
#include "platform/Types.h"

namespace ctrltest {

// A 536-byte VideoParam record as a host sends it.
std::vector<BYTE> VideoParamBytes(std::int32_t width = 640, std::int32_t height = 480, std::int32_t volLen = 4,
                                  const char* codec = "H264", std::int32_t framerate = 25);
// A 276-byte AudioParam record.
std::vector<BYTE> AudioParamBytes(const char* codec = "PCMU", std::int32_t samplerate = 8000);
// A 16-byte frame extra record.
std::vector<BYTE> ExtraBytes(std::uint32_t keyFrame, double timestampMs);

// Collects every trace message emitted while it lives (any thread).
class CTraceRecorder {
public:
    CTraceRecorder();
    ~CTraceRecorder();
    std::vector<std::string> Messages() const;
    bool Contains(const std::string& message) const;
    void Clear();

private:
    static void Capture(void* context, const char* function, const void* object, const char* message);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// One event as a sink received it.
struct Event {
    enum Kind { Begin, End } kind;
    std::int32_t fileId;
    std::string path;
    std::thread::id thread;
};

// Records the events it receives; optionally runs a callback inside ProcessEnd.
class CRecordingSink : public IVexmoraCtrlEvents {
public:
    void ProcessBegin(std::int32_t FileID, BSTR StoragePath) override;
    void ProcessEnd(std::int32_t FileID, BSTR StoragePath) override;
    void RequestMediaParam(std::int32_t, std::int32_t) override { ++m_requestMediaParamCalls; }

    std::vector<Event> events;
    int m_requestMediaParamCalls = 0;
    std::function<void(std::int32_t, const std::string&)> onEnd;
};

std::string Narrow(BSTR b);
vx::CBstr Wide(const std::string& text);

// A control that has run FinalConstruct, and the usual stream setup on it.
std::unique_ptr<CVexmoraCtrl> MakeControl();
void AddStream(CVexmoraCtrl& ctrl, std::int32_t id, bool video = true, bool audio = true);

}  // namespace ctrltest

// Reaches into the control for what the public operations do not show.
class CVexmoraCtrlTestAccess {
public:
    static std::vector<std::int32_t> StreamIds(const CVexmoraCtrl& ctrl);  // in list order, links checked
    static RECORD_STREAM_ENTRY* Entry(CVexmoraCtrl& ctrl, std::int32_t id);
    static IRecordHost& Host(CVexmoraCtrl& ctrl) { return ctrl; }
};
