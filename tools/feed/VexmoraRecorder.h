// The tool's recorder: libvexmora's public recorder, driven as any Linux host drives it.
#pragma once

#include <functional>

#include "tools/feed/RecorderApi.h"

namespace vx::tool {

class CVexmoraRecorder final : public IRecorderApi {
public:
    // Starts the recorder on this thread; Ok() tells whether it started. wakeup (may be empty): runs on the
    // thread that queues a file event, so that an owner's thread waiting on more than PumpEvents wakes.
    explicit CVexmoraRecorder(std::function<void()> wakeup = {});
    ~CVexmoraRecorder() override;
    CVexmoraRecorder(const CVexmoraRecorder&) = delete;
    CVexmoraRecorder& operator=(const CVexmoraRecorder&) = delete;
    bool Ok() const;

    void SetEvents(vexmora::FileEvents events) override;
    vexmora::Result BeginStream(vexmora::StreamId stream, std::int32_t preRecordSeconds) override;
    vexmora::Result SetVideoParam(vexmora::StreamId stream, const vexmora::VideoParams& params) override;
    vexmora::Result SetAudioParam(vexmora::StreamId stream, const vexmora::AudioParams& params) override;
    vexmora::Result AddVideoFrame(vexmora::StreamId stream, vexmora::ByteView frame, bool keyFrame,
                                  double timestampMs) override;
    vexmora::Result AddAudioFrame(vexmora::StreamId stream, vexmora::ByteView frame, bool keyFrame,
                                  double timestampMs) override;
    vexmora::Recording BeginFile(vexmora::StreamId stream, const vexmora::RecordingOptions& options) override;
    vexmora::Result StopFile(vexmora::FileId file) override;
    vexmora::Result CheckStorage(const std::string& folder) override;
    void PumpEvents(std::uint32_t timeoutMs) override;
    void Stop() override;

    // What the recorder service asks beyond the tool: a running recording's later end, a stream's removal.
    vexmora::Result ExtendFile(vexmora::FileId file, std::int32_t seconds);
    vexmora::Result StopStream(vexmora::StreamId stream);

private:
    vexmora::FileEvents m_events;  // before the recorder, whose callbacks call these
    vexmora::Recorder m_recorder;
};

}  // namespace vx::tool
