// The tool's recorder: the control itself, driven as a Linux host drives it.
#pragma once

#include <memory>

#include "tools/RecorderApi.h"

namespace vx::tool {

// Owns one control for its whole lifetime. Check Ok() right after construction, then set the event
// receiver before beginning recordings, or their first events are lost.
class CVexmoraRecorder final : public IRecorderApi {
public:
    // Constructs the control and runs FinalConstruct; Ok() tells whether that succeeded.
    CVexmoraRecorder();
    ~CVexmoraRecorder() override;  // FinalRelease
    CVexmoraRecorder(const CVexmoraRecorder&) = delete;
    CVexmoraRecorder& operator=(const CVexmoraRecorder&) = delete;
    bool Ok() const;

    // The receiver is not owned: it must outlive its registration, which ends with another
    // SetEvents call, nullptr included, or with the destructor.
    void SetEvents(IRecordEvents* events) override;
    std::int32_t BeginStream(std::int32_t streamId) override;
    void SetPreRecordTime(std::int32_t streamId, std::int32_t seconds) override;
    std::int32_t SetVideoParam(std::int32_t streamId, const std::uint8_t* record, std::int32_t length) override;
    std::int32_t SetAudioParam(std::int32_t streamId, const std::uint8_t* record, std::int32_t length) override;
    std::int32_t AddVideoFrame(std::int32_t streamId, const std::uint8_t* frame, std::int32_t length,
                               const std::uint8_t* extra, std::int32_t extraLength) override;
    std::int32_t AddAudioFrame(std::int32_t streamId, const std::uint8_t* frame, std::int32_t length,
                               const std::uint8_t* extra, std::int32_t extraLength) override;
    // Gives -1 when the control writes no FileID, so a result below 0 is the test for failure.
    std::int32_t BeginFile(std::int32_t streamId, const std::string& folder, std::int32_t pre, std::int32_t duration,
                           std::int32_t maxFile, std::int32_t streamType) override;
    std::int32_t StopFile(std::int32_t fileId) override;
    std::int32_t CheckStorage(const std::string& folder) override;
    void PumpMessages(std::uint32_t timeoutMs) override;
    void StopAll() override;

    // Defined in the source file, which keeps the control's headers away from users of this one.
    struct CState;

private:
    // CState is incomplete here, so the destructor has to be defined where the type is complete.
    std::unique_ptr<CState> m_s;
};

}  // namespace vx::tool
