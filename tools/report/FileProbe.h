// Reads a recorded file back through libavformat: what a player will find in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::tool {

struct CFileReport {
    std::string m_path;
    bool m_readable = false;
    std::string m_problem;   // why it is not readable
    double m_seconds = 0.0;  // video frames at the file's frame rate
    std::int64_t m_video_frames = 0;
    std::int64_t m_key_frames = 0;
    std::int64_t m_audio_frames = 0;
    std::int64_t m_bytes = 0;
    std::string m_video_codec;                  // FFmpeg's name
    std::string m_audio_codec;                  // empty: no audio stream
    std::vector<std::uint64_t> m_video_hashes;  // FrameHash of each video frame, in file order
    std::vector<std::uint64_t> m_audio_hashes;  // and of each audio frame
    // Filled by the caller that knows what was pushed.
    bool m_video_matched = true;  // every video frame was found in order among those pushed
    bool m_audio_matched = true;
    std::int64_t m_missing_video_frames = 0;
    std::int64_t m_missing_audio_frames = 0;
    bool m_deleted = false;  // checked and deleted at its end (--discard)
};

// firstPrefix: bytes the writer puts in front of a file's first video frame (the codec configuration);
// they are left out of that frame's hash when they are there.
CFileReport ProbeFile(const std::string& path, const std::vector<std::uint8_t>& firstPrefix = {});

}  // namespace vx::tool
