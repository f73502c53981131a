// A supply of frames in time order: the media input, or a test's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxtool {

struct CMediaFrame {
    bool m_video = true;
    bool m_key = false;
    double m_time_ms = 0.0;  // one clock for video and audio; rises across loops
    std::vector<std::uint8_t> m_data;
};

class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    // false at the end (error empty) or on a failure (error set).
    virtual bool Next(CMediaFrame& frame, std::string* error) = 0;
};

}  // namespace vxtool
