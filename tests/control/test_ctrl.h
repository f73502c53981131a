// Helpers shared by the control's tests: host byte records, a trace recorder, a recording event sink and
// a look into the control's stream list.
#pragma once

#include <atomic>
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
#include "tests/support/TempFolder.h"
#include "tests/support/TraceCapture.h"

namespace vx::test::ctrl {

using vx::test::CTempFolder;
using vx::test::CTraceCapture;

// A 536-byte VideoParam record as a host sends it.
std::vector<BYTE> VideoParamBytes(std::int32_t width = 640, std::int32_t height = 480, std::int32_t volLen = 4,
                                  const char* codec = "H264", std::int32_t framerate = 25);
// A 276-byte AudioParam record.
std::vector<BYTE> AudioParamBytes(const char* codec = "PCMU", std::int32_t samplerate = 8000);
// A 16-byte frame extra record.
std::vector<BYTE> ExtraBytes(std::uint32_t keyFrame, double timestampMs);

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

// Pushes a live-like stream into one control stream from its own thread: 25 video frames a second
// (a key frame every 25) and 8 kHz G.711 audio, time-stamped with the wall clock in milliseconds.
class CFeeder {
public:
    CFeeder(CVexmoraCtrl& ctrl, std::int32_t streamId, bool audio = true);
    ~CFeeder();  // Stop()
    void Stop();
    int Failures() const { return m_failures.load(); }

private:
    void Run();
    CVexmoraCtrl& m_ctrl;
    std::int32_t m_id;
    bool m_audio;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    std::thread m_thread;
};

// Pumps the control's notifications until done() holds, for at most boundMs (a hang guard, not a timing).
bool PumpUntil(CVexmoraCtrl& ctrl, const std::function<bool()>& done, std::uint32_t boundMs = 20000);

// ffprobe runs beside the native build only.
#ifdef _WIN32
constexpr bool kHaveProbe = false;
#else
constexpr bool kHaveProbe = true;
#endif
// ffprobe's view of a file: "codec_type,codec_name,nb_read_packets" per stream, one line each; "" on failure.
std::string Probe(const std::string& path);

std::string Narrow(BSTR b);
vx::CBstr Wide(const std::string& text);

// A control that has run FinalConstruct, and the usual stream setup on it.
std::unique_ptr<CVexmoraCtrl> MakeControl();
void AddStream(CVexmoraCtrl& ctrl, std::int32_t id, bool video = true, bool audio = true);

}  // namespace vx::test::ctrl

// Reaches into the control for what the public operations do not show.
class CVexmoraCtrlTestAccess {
public:
    static std::vector<std::int32_t> StreamIds(const CVexmoraCtrl& ctrl);  // in list order, links checked
    static RECORD_STREAM_ENTRY* Entry(CVexmoraCtrl& ctrl, std::int32_t id);
    static IRecordHost& Host(CVexmoraCtrl& ctrl) { return ctrl; }
};
