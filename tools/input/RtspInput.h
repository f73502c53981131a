// A live camera read over RTSP with media interleaved in its TCP connection, by the tool's own client:
// the connection is read in large blocks (a system call per many packets), split into RTP packets and
// depacketized into the frames the recorder takes, delivered as CMediaInput delivers them (Annex B with
// parameter sets at key frames, ADTS-framed AAC, G.711 in 40 ms pieces, one millisecond clock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/input/FrameSource.h"
#include "tools/input/MediaInput.h"

namespace vx::tool {

class CRtspInput final : public IFrameSource {
public:
    // Returns null with *error set when the camera cannot be reached, refuses, or sends no supported video.
    static std::unique_ptr<CRtspInput> Open(const std::string& url, const CInputOptions& options, std::string* error);
    ~CRtspInput() override;  // ends the session (TEARDOWN)
    CRtspInput(const CRtspInput&) = delete;
    CRtspInput& operator=(const CRtspInput&) = delete;

    const CInputDescription& Description() const override;
    bool Next(CMediaFrame& frame, std::string* error) override;
    std::int64_t PacketsLost() const override;

    struct CState;

private:
    explicit CRtspInput(std::unique_ptr<CState> state);
    std::unique_ptr<CState> m_state;
};

// The input for a URL by the options: RTSP over TCP through the tool's own client (unless the options
// ask for libavformat's), everything else through libavformat.
std::unique_ptr<IFrameSource> OpenInput(const std::string& url, const CInputOptions& options, std::string* error);

}  // namespace vx::tool
