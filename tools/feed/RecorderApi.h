// What the tool needs of the recorder: the operations of the public recorder (vexmora/Recorder.h) that the
// tool calls, in its types, with the file events. One implementation is that recorder; tests drive a fake.
#pragma once

#include <cstdint>
#include <string>

#include "vexmora/Recorder.h"

namespace vx::tool {

class IRecorderApi {
public:
    virtual ~IRecorderApi() = default;
    // The callbacks for each file's begin and end, in place of those set before (empty ones: none). They run
    // on the thread that pumps, also within StopFile and Stop.
    virtual void SetEvents(vexmora::FileEvents events) = 0;
    // preRecordSeconds sizes the stream's ring buffers, which its first parameters create.
    virtual vexmora::Result BeginStream(vexmora::StreamId stream, std::int32_t preRecordSeconds) = 0;
    virtual vexmora::Result SetVideoParam(vexmora::StreamId stream, const vexmora::VideoParams& params) = 0;
    virtual vexmora::Result SetAudioParam(vexmora::StreamId stream, const vexmora::AudioParams& params) = 0;
    // The two frame calls may come from any thread; everything else from the thread that pumps.
    virtual vexmora::Result AddVideoFrame(vexmora::StreamId stream, vexmora::ByteView frame, bool keyFrame,
                                          double timestampMs) = 0;
    virtual vexmora::Result AddAudioFrame(vexmora::StreamId stream, vexmora::ByteView frame, bool keyFrame,
                                          double timestampMs) = 0;
    virtual vexmora::Recording BeginFile(vexmora::StreamId stream, const vexmora::RecordingOptions& options) = 0;
    // Stops one recording: its open file is closed and renamed and its end callback runs.
    virtual vexmora::Result StopFile(vexmora::FileId file) = 0;
    virtual vexmora::Result CheckStorage(const std::string& folder) = 0;
    // Runs the callbacks of the files begun and ended, waiting up to timeoutMs for the first.
    virtual void PumpEvents(std::uint32_t timeoutMs) = 0;
    // Stops every recording (files closed and renamed, end callbacks) and removes every stream.
    virtual void Stop() = 0;
};

}  // namespace vx::tool
