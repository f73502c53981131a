/*
 * Adapts the control's calls, which deliver results through output parameters and take BSTR paths,
 * to the plain interface of the tool. Calls go straight to the control; events come back through a
 * sink that converts the path and passes them to the receiver set by SetEvents. Construction must
 * have succeeded before other calls are made, as the forwarding methods do not test for it.
 */
#include "tools/VexmoraRecorder.h"

#include "control/EventProxy.h"
#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"

namespace vx::tool {

namespace {

// Forwards the control's events to whoever the tool set; the control holds it by shared ownership.
class CEventSink final : public IVexmoraCtrlEvents {
public:
    void ProcessBegin(std::int32_t FileID, BSTR path) override {
        if (m_events) m_events->OnProcessBegin(FileID, vx::MultiByteFromBstr(path));
    }
    void ProcessEnd(std::int32_t FileID, BSTR path) override {
        if (m_events) m_events->OnProcessEnd(FileID, vx::MultiByteFromBstr(path));
    }
    // Not owned. While it is null, events are dropped.
    IRecordEvents* m_events = nullptr;
};

}  // namespace

struct CVexmoraRecorder::CState {
    CVexmoraCtrl m_ctrl;
    std::shared_ptr<CEventSink> m_sink = std::make_shared<CEventSink>();
    bool m_ok = false;
};

CVexmoraRecorder::CVexmoraRecorder() : m_s(std::make_unique<CState>()) {
    // Only S_OK counts as success; the same flag later decides whether FinalRelease is run.
    m_s->m_ok = m_s->m_ctrl.FinalConstruct() == S_OK;
    if (m_s->m_ok) {
        // The cookie is not kept, because the sink is never unadvised: clearing its receiver is
        // what cuts events off.
        std::uint32_t cookie = 0;
        m_s->m_ctrl.Advise(m_s->m_sink, &cookie);
    }
}

CVexmoraRecorder::~CVexmoraRecorder() {
    // Cleared before FinalRelease, so that an event fired during the release cannot reach a
    // receiver that may already be gone.
    m_s->m_sink->m_events = nullptr;
    if (m_s->m_ok) m_s->m_ctrl.FinalRelease();
}

bool CVexmoraRecorder::Ok() const { return m_s->m_ok; }

void CVexmoraRecorder::SetEvents(IRecordEvents* events) { m_s->m_sink->m_events = events; }

std::int32_t CVexmoraRecorder::BeginStream(std::int32_t streamId) {
    // Stays 0 if the control writes no result; the other calls that start from 0 behave alike.
    std::int32_t rc = 0;
    m_s->m_ctrl.BeginStream(streamId, &rc);
    return rc;
}

void CVexmoraRecorder::SetPreRecordTime(std::int32_t streamId, std::int32_t seconds) {
    std::int32_t unused = 0;
    vx::CBstr none(vx::BstrFromMultiByte(""));
    // The time travels as the seconds argument of BeginFile, whereas recordings are started
    // through BeginFileEx. The result is dropped, as the interface returns none here.
    m_s->m_ctrl.BeginFile(streamId, none.Get(), seconds, 0, 0, &unused);  // duration and file length 0
}

std::int32_t CVexmoraRecorder::SetVideoParam(std::int32_t streamId, const std::uint8_t* record, std::int32_t length) {
    std::int32_t rc = 0;
    m_s->m_ctrl.SetVideoParam(streamId, record, length, &rc);
    return rc;
}

std::int32_t CVexmoraRecorder::SetAudioParam(std::int32_t streamId, const std::uint8_t* record, std::int32_t length) {
    std::int32_t rc = 0;
    m_s->m_ctrl.SetAudioParam(streamId, record, length, &rc);
    return rc;
}

std::int32_t CVexmoraRecorder::AddVideoFrame(std::int32_t streamId, const std::uint8_t* frame, std::int32_t length,
                                             const std::uint8_t* extra, std::int32_t extraLength) {
    std::int32_t rc = 0;
    m_s->m_ctrl.AddVideoFrame(streamId, frame, length, extra, extraLength, &rc);
    return rc;
}

std::int32_t CVexmoraRecorder::AddAudioFrame(std::int32_t streamId, const std::uint8_t* frame, std::int32_t length,
                                             const std::uint8_t* extra, std::int32_t extraLength) {
    std::int32_t rc = 0;
    m_s->m_ctrl.AddAudioFrame(streamId, frame, length, extra, extraLength, &rc);
    return rc;
}

std::int32_t CVexmoraRecorder::BeginFile(std::int32_t streamId, const std::string& folder, std::int32_t pre,
                                         std::int32_t duration, std::int32_t maxFile, std::int32_t streamType) {
    // Starts at -1 rather than 0, because 0 is a valid FileID and an unwritten result must not
    // pass for a started recording.
    std::int32_t fileId = -1;
    // Held in a local so that the pointer from Get() stays valid during the call.
    vx::CBstr path(vx::BstrFromMultiByte(folder.c_str()));
    m_s->m_ctrl.BeginFileEx(streamId, path.Get(), pre, duration, maxFile, streamType, &fileId);
    return fileId;
}

std::int32_t CVexmoraRecorder::StopFile(std::int32_t fileId) {
    std::int32_t rc = 0;
    m_s->m_ctrl.StopFile(fileId, &rc);
    return rc;
}

std::int32_t CVexmoraRecorder::CheckStorage(const std::string& folder) {
    return m_s->m_ctrl.CheckDiskFreeSpace(folder.c_str());
}

void CVexmoraRecorder::PumpMessages(std::uint32_t timeoutMs) { m_s->m_ctrl.PumpMessages(timeoutMs); }

void CVexmoraRecorder::StopAll() {
    // Needed only as the output argument; the interface reports no result for this call.
    std::int32_t rc = 0;
    m_s->m_ctrl.Stop(&rc);
}

}  // namespace vx::tool
