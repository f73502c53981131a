// What the tool needs of the recorder: the control's operations as a host calls them, plus its events.
// One implementation drives the real control; tests drive a fake.
#pragma once

#include <cstdint>
#include <string>

namespace vx::tool {

// The control's events, on the thread that pumps its notifications (and within StopFile and StopAll).
class IRecordEvents {
public:
    virtual ~IRecordEvents() = default;
    virtual void OnProcessBegin(std::int32_t fileId, const std::string& path) = 0;
    virtual void OnProcessEnd(std::int32_t fileId, const std::string& path) = 0;
};

class IRecorderApi {
public:
    virtual ~IRecorderApi() = default;
    virtual void SetEvents(IRecordEvents* events) = 0;
    virtual std::int32_t BeginStream(std::int32_t streamId) = 0;
    // The pre-record time that sizes the stream's ring buffers; before its first parameters.
    virtual void SetPreRecordTime(std::int32_t streamId, std::int32_t seconds) = 0;
    virtual std::int32_t SetVideoParam(std::int32_t streamId, const std::uint8_t* record, std::int32_t length) = 0;
    virtual std::int32_t SetAudioParam(std::int32_t streamId, const std::uint8_t* record, std::int32_t length) = 0;
    // The two frame calls may come from any thread; everything else from the thread that pumps.
    virtual std::int32_t AddVideoFrame(std::int32_t streamId, const std::uint8_t* frame, std::int32_t length,
                                       const std::uint8_t* extra, std::int32_t extraLength) = 0;
    virtual std::int32_t AddAudioFrame(std::int32_t streamId, const std::uint8_t* frame, std::int32_t length,
                                       const std::uint8_t* extra, std::int32_t extraLength) = 0;
    // A FileID (0 or more) or a negative result code.
    virtual std::int32_t BeginFile(std::int32_t streamId, const std::string& folder, std::int32_t pre,
                                   std::int32_t duration, std::int32_t maxFile, std::int32_t streamType) = 0;
    // Stops one recording: its open file is closed and renamed and its ProcessEnd fired. 0 or a negative code.
    virtual std::int32_t StopFile(std::int32_t fileId) = 0;
    virtual std::int32_t CheckStorage(const std::string& folder) = 0;
    // Delivers the waiting notifications, waiting up to timeoutMs for the first.
    virtual void PumpMessages(std::uint32_t timeoutMs) = 0;
    // Stops every recording (files closed and renamed) and removes every stream.
    virtual void StopAll() = 0;
};

}  // namespace vx::tool
