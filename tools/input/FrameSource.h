// A supply of frames in time order: the media input, or a test's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/input/MediaRecords.h"

namespace vx::tool {

struct CMediaFrame {
    bool m_video = true;
    bool m_key = false;
    double m_time_ms = 0.0;  // one clock for video and audio; rises across loops
    double m_jump_ms = 0.0;  // video: the input's time stamps jumped by this (signed) before this frame
    std::vector<std::uint8_t> m_data;
    std::optional<CVideoInfo> m_video_change;  // video: the picture is this from this key frame on
    std::size_t m_refused_bytes = 0;           // a frame larger than the recorder takes: its size (m_data stays empty)
};

struct CInputDescription {
    CVideoInfo m_video;
    std::optional<CAudioInfo> m_audio;  // empty: video only
    double m_audio_frames_per_second = 0.0;
    bool m_paced = false;  // pushed at the pace of its time stamps (everything but a live network source)
    std::vector<std::string> m_warnings;
};

class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    virtual const CInputDescription& Description() const = 0;
    // false at the end (error empty) or on a failure (error set).
    virtual bool Next(CMediaFrame& frame, std::string* error) = 0;
    // Packets the network lost on the way so far (RTP sequence gaps).
    virtual std::int64_t PacketsLost() const { return 0; }
};

}  // namespace vx::tool
