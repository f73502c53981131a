// The tool's input: a file or URL read through libavformat, delivered as the frames the recorder takes
// (Annex B video, ADTS-framed AAC, G.711 in 40 ms pieces), in time-stamp order on one millisecond clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/input/FrameSource.h"
#include "tools/input/MediaRecords.h"
#include "tools/input/SourceUrl.h"

namespace vx::tool {

// A jump of the input's time stamps forward by more than this (beyond the wall time that passed between
// the two frames), or back by more than kTimeBackMs, is a discontinuity: the frames after it continue the
// time line one frame step on. Backward steps smaller than that are the reordering of frames that carry
// presentation times only, where the time holds still instead.
constexpr double kTimeJumpMs = 3000.0;
constexpr double kTimeBackMs = 500.0;

struct CInputOptions {
    bool m_loop = false;
    double m_timeout_s = 10.0;  // network inputs: longest wait for an open or a read
    std::string m_rtsp_transport = "tcp";
    // RTSP over TCP through the tool's own client ("builtin") or libavformat's ("libavformat").
    std::string m_rtsp_client = "builtin";
    std::function<bool()> m_interrupted;  // polled during blocking reads; true abandons them
};

class CMediaInput final : public IFrameSource {
public:
    // interrupted() is polled during blocking reads; returning true abandons them.
    // Returns null with *error set when the input cannot be opened or carries no supported video.
    static std::unique_ptr<CMediaInput> Open(const std::string& url, const CInputOptions& options, std::string* error);
    static std::unique_ptr<CMediaInput> Open(const std::string& url, bool loop, std::function<bool()> interrupted,
                                             std::string* error);
    ~CMediaInput() override;
    CMediaInput(const CMediaInput&) = delete;
    CMediaInput& operator=(const CMediaInput&) = delete;

    const CInputDescription& Description() const override;
    // The next frame; false at the end of the input (error empty) or on a read failure (error set).
    bool Next(CMediaFrame& frame, std::string* error) override;
    // Times the input was started over (--loop).
    std::int32_t Loops() const;
    std::int64_t PacketsLost() const override;

    struct CState;

private:
    explicit CMediaInput(std::unique_ptr<CState> state);
    std::unique_ptr<CState> m_state;
};

}  // namespace vx::tool
