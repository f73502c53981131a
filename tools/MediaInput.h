// The tool's input: a file or URL read through libavformat, delivered as the frames the recorder takes
// (Annex B video, ADTS-framed AAC, G.711 in 40 ms pieces), in time-stamp order on one millisecond clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/FrameSource.h"
#include "tools/MediaRecords.h"

namespace vxtool {

struct CInputDescription {
    CVideoInfo m_video;
    std::optional<CAudioInfo> m_audio;  // empty: video only
    double m_audio_frames_per_second = 0.0;
    bool m_paced = false;  // pushed at the pace of its time stamps (everything but a live network source)
    std::vector<std::string> m_warnings;
};

// True for the network protocols of live sources, which deliver at their own pace: a clock of ours on
// top would only add the drift between the camera's clock and this machine's.
bool IsLiveSource(const std::string& url);

class CMediaInput final : public IFrameSource {
public:
    // interrupted() is polled during blocking reads; returning true abandons them.
    // Returns null with *error set when the input cannot be opened or carries no supported video.
    static std::unique_ptr<CMediaInput> Open(const std::string& url, bool loop, std::function<bool()> interrupted,
                                             std::string* error);
    ~CMediaInput() override;
    CMediaInput(const CMediaInput&) = delete;
    CMediaInput& operator=(const CMediaInput&) = delete;

    const CInputDescription& Description() const;
    // The next frame; false at the end of the input (error empty) or on a read failure (error set).
    bool Next(CMediaFrame& frame, std::string* error) override;
    // Times the input was started over (--loop).
    std::int32_t Loops() const;

    struct CState;

private:
    explicit CMediaInput(std::unique_ptr<CState> state);
    std::unique_ptr<CState> m_state;
};

}  // namespace vxtool
