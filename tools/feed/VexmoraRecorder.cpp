/*
 * Passes each recorder call straight to one vexmora recorder and hands its result back unchanged,
 * so refusals reach the caller as the recorder gave them. File events take a detour: the recorder
 * gets one fixed pair of callbacks at construction, and these look up the tool's current handlers
 * in m_events each time they run.
 */
#include "tools/feed/VexmoraRecorder.h"

#include <utility>

namespace vx::tool {

namespace {

// The recorder's callbacks, fixed when it starts, hand each file to whatever the tool set last.
vexmora::FileEvents Forwarding(const vexmora::FileEvents* events) {
    // Captures the pointer, not the handlers, so a later SetEvents takes effect without
    // registering again. The pointed-to events must outlive every callback.
    return {[events](vexmora::FileId id, const std::string& path) {
                // A handler that was not set is skipped.
                if (events->begin) events->begin(id, path);
            },
            [events](vexmora::FileId id, const std::string& path) {
                if (events->end) events->end(id, path);
            }};
}

}  // namespace

// The callbacks keep the address of m_events, so this object must stay in place while m_recorder
// lives.
CVexmoraRecorder::CVexmoraRecorder(std::function<void()> wakeup)
    : m_recorder(Forwarding(&m_events), std::move(wakeup)) {}

// The files the recorder still closes as it goes tell nobody: the tool has taken its summary by then.
CVexmoraRecorder::~CVexmoraRecorder() { m_events = {}; }

bool CVexmoraRecorder::Ok() const { return static_cast<bool>(m_recorder); }

// Replaces both handlers together. No lock guards m_events, so call this on the thread that pumps,
// where the callbacks read it.
void CVexmoraRecorder::SetEvents(vexmora::FileEvents events) { m_events = std::move(events); }

vexmora::Result CVexmoraRecorder::BeginStream(vexmora::StreamId stream, std::int32_t preRecordSeconds) {
    return m_recorder.BeginStream(stream, preRecordSeconds);
}

vexmora::Result CVexmoraRecorder::SetVideoParam(vexmora::StreamId stream, const vexmora::VideoParams& params) {
    return m_recorder.SetVideoParam(stream, params);
}

vexmora::Result CVexmoraRecorder::SetAudioParam(vexmora::StreamId stream, const vexmora::AudioParams& params) {
    return m_recorder.SetAudioParam(stream, params);
}

// Feeding threads may be in here while another thread pumps; it touches m_recorder but not
// m_events.
vexmora::Result CVexmoraRecorder::AddVideoFrame(vexmora::StreamId stream, vexmora::ByteView frame, bool keyFrame,
                                                double timestampMs) {
    return m_recorder.AddVideoFrame(stream, frame, keyFrame, timestampMs);
}

vexmora::Result CVexmoraRecorder::AddAudioFrame(vexmora::StreamId stream, vexmora::ByteView frame, bool keyFrame,
                                                double timestampMs) {
    return m_recorder.AddAudioFrame(stream, frame, keyFrame, timestampMs);
}

vexmora::Recording CVexmoraRecorder::BeginFile(vexmora::StreamId stream, const vexmora::RecordingOptions& options) {
    return m_recorder.BeginFile(stream, options);
}

vexmora::Result CVexmoraRecorder::StopFile(vexmora::FileId file) { return m_recorder.StopFile(file); }

// Not in IRecorderApi: code holding just that interface cannot reach it.
vexmora::Result CVexmoraRecorder::ExtendFile(vexmora::FileId file, std::int32_t seconds) {
    return m_recorder.ExtendFile(file, seconds);
}

vexmora::Result CVexmoraRecorder::StopStream(vexmora::StreamId stream) { return m_recorder.StopStream(stream); }

vexmora::Result CVexmoraRecorder::CheckStorage(const std::string& folder) { return m_recorder.CheckStorage(folder); }

void CVexmoraRecorder::PumpEvents(std::uint32_t timeoutMs) { m_recorder.PumpEvents(timeoutMs); }

// Leaves m_events set, so end callbacks run during the stop still reach the tool, unlike in the
// destructor.
void CVexmoraRecorder::Stop() { m_recorder.Stop(); }

}  // namespace vx::tool
