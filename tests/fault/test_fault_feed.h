// Helpers of the fault tests: a paced feeder that remembers a hash of every frame it pushed, and the
// frames of a recorded file matched against those.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/VexmoraCtrl.h"

namespace vx::test::fault {

struct Pushed {
    char kind;  // 'v' or 'a'
    int seq;    // 0, 1, ... per kind
    double ts;  // milliseconds
    int key;
    std::uint64_t hash;
};

std::uint64_t Hash(const std::uint8_t* p, std::size_t n);

// Pushes 25 video frames a second (a key frame every 25; sizes around videoBytes) and, with audio, one
// 320-byte audio frame with each, stamped with the wall clock. Every frame's bytes are unique.
class CPacedFeeder {
public:
    CPacedFeeder(CVexmoraCtrl& ctrl, std::int32_t streamId, std::size_t videoBytes, bool audio = true);
    ~CPacedFeeder();  // Stop()
    void Stop();
    std::vector<Pushed> Frames() const;
    int VideoCount() const { return m_videoCount.load(); }

private:
    void Run();
    CVexmoraCtrl& m_ctrl;
    std::int32_t m_id;
    std::size_t m_videoBytes;
    bool m_audio;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_videoCount{0};
    mutable std::mutex m_mutex;
    std::vector<Pushed> m_frames;
    std::thread m_thread;
};

// The chunks of one file as indexes into the pushed frames.
struct FileFrames {
    std::vector<int> chunks;  // index into the pushed list per movi chunk but the empty ones, in file order
    std::string error;        // "" when the file is sound and every chunk with data is a pushed frame
};
// volLen: configuration bytes that precede the first video chunk's frame.
FileFrames ReadFrames(const std::string& path, const std::vector<Pushed>& pushed, std::size_t volLen);

// Every AVI in a folder is a sound, fully indexed RIFF file (and readable by ffprobe where it runs); every
// other file is a temporary one. "" when so, else what is wrong.
std::string CheckFolder(const std::string& folder);

}  // namespace vx::test::fault
