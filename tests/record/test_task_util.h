// Helpers of the record task tests: a fake control, a temporary folder, media to record (encoded by ffmpeg
// where it is installed, synthetic frames elsewhere), a feeder that pushes them into ring buffers on the
// wall clock, trace capture, and the checks of a recorded file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/AviFileWriter.h"
#include "record/IRecordHost.h"
#include "record/RecordTask.h"
#include "ringbuffer/RingBuffer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TraceCapture.h"

namespace vx::test::task {

using vx::test::CTempFolder;
using vx::test::CTraceCapture;

struct Notice {
    int type;  // 1 begin, 0 end
    std::int32_t fileId;
    std::string path;
};

// The control's side of a task: free-space answer and the notifications it receives (freed at once, as
// the window would after firing the event). A leaf, never destroyed through its interface.
class CFakeHost final : public IRecordHost {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    std::atomic<int> freeSpace{0};  // answer of CheckDiskFreeSpace
    std::atomic<bool> refusePost{false};
    std::atomic<int> freeSpaceCalls{0};

    int CheckDiskFreeSpace(const char* path) override;
    bool PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) override;
    std::vector<Notice> Notices() const;
    // Polls until at least n notices arrived or maxMs passed; true when they did.
    bool WaitNotices(std::size_t n, std::uint32_t maxMs) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

// Polls pred every 10 ms for at most maxMs; true when it held.
template <class Pred>
bool WaitFor(Pred pred, std::uint32_t maxMs) {
    for (std::uint32_t waited = 0; waited <= maxMs; waited += 10) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

struct Frame {
    std::vector<std::uint8_t> data;
    int key = 0;
    double ts = 0.0;  // milliseconds
};

struct Media {
    std::string videoCodec;  // "H264", "H265", "MP4V"
    std::string audioCodec;  // "PCMU", "MPEG4-GENERIC", "" for none
    int width = 320, height = 240, fps = 25;
    int samplerate = 8000, bits = 8, channels = 1;
    std::vector<std::uint8_t> vol;  // codec configuration handed to SetVolData
    std::vector<Frame> video, audio;
    bool encoded = false;  // real codec data (ffprobe can decode it)
};

bool HaveFfmpeg();
// seconds of video (key frame every second) and audio; encoded with ffmpeg into dir when available.
Media MakeMedia(const std::string& videoCodec, const std::string& audioCodec, int seconds, const std::string& dir);

// What the control holds of a stream that a task reads: its records and its ring buffers.
struct StreamState {
    std::unique_ptr<VIDEO_PARAM> pVideoParam;
    std::unique_ptr<AUDIO_PARAM> pAudioParam;  // null without audio
    std::shared_ptr<CRingBuffer> pVideoRingBuffer;
    std::shared_ptr<CRingBuffer> pAudioRingBuffer;
};

// A stream as the control holds it.
struct Stream {
    StreamState entry;
    explicit Stream(const Media& m);
    RECORD_TASK_PARAM Param(int pre, int duration, int maxFile) const;
};

// A writer driven directly by a test, as the record thread would drive it: H.264 video (with G.711 audio
// when audio), storing into a folder of its own. Begin begins a file of that kind.
struct WriterFixture {
    CTempFolder dir;
    CFakeHost host;
    std::shared_ptr<CRecordHostLink> link = std::make_shared<CRecordHostLink>(&host);
    std::atomic<std::int32_t> running{0};  // the run flag: 1, as while recording, posts each file's end
    std::atomic<std::int32_t> fileId{0};   // the FileID the notices carry
    bool audio;
    std::unique_ptr<CAviFileWriter> writer;

    WriterFixture(const std::string& tag, bool audio, int width = 320, int height = 240, int streamType = -1);
    ~WriterFixture();
    int Begin() { return writer->Begin(audio); }
    // Another writer for the same folder and host, with its own flags.
    std::unique_ptr<CAviFileWriter> Another(std::atomic<std::int32_t>& otherRunning,
                                            std::atomic<std::int32_t>& otherFileId) const;
};

// What a task loads for such a stream: H.264 (and G.711 at 8 kHz, 8 bits, mono), 1 Mbit/s, 25 frames per
// second.
AviFileFormat WriterFormat(int width, int height, int streamType);

// Pushes media frames into a stream's ring buffers in time-stamp order (audio first on ties).
class CFeeder {
public:
    CFeeder(const Media& media, std::shared_ptr<CRingBuffer> video, std::shared_ptr<CRingBuffer> audio);
    ~CFeeder();
    // Pushes at once every frame with a time stamp up to ts.
    void PushUntil(double ts);
    // From now on pushes on the wall clock, continuing after the last pushed time stamp.
    void StartRealTime();
    void Stop();
    double LastTs() const { return m_last_ts; }

private:
    const Media& m_media;
    std::shared_ptr<CRingBuffer> m_video, m_audio;
    std::size_t m_nextVideo = 0, m_nextAudio = 0;
    std::atomic<double> m_last_ts{-1.0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What a recorded file holds, matched against the pushed media.
struct FileReport {
    std::string error;             // "" when the file is a sound RIFF with a matching index
    std::vector<long> videoIndex;  // index into media.video of each video chunk, -1 unknown
    std::vector<long> audioIndex;
    std::vector<char> order;  // 'v' / 'a' per chunk, in file order
    int idx1Entries = 0;
    bool firstIsKey = false;
    std::uint32_t rate = 0;  // video strh dwRate
};
FileReport InspectFile(const std::string& path, const Media& media);
// Checks of a file against the media: every chunk found in the media, video and audio runs contiguous,
// time stamps in merge order, first chunk a key frame. "" when all hold.
std::string CheckRecording(const FileReport& r, const Media& media);

// ffprobe / ffmpeg view of a file (native build only).
struct ProbeResult {
    bool ok = false;
    std::string videoCodec, audioCodec;
    long videoFrames = -1, audioFrames = -1;
    std::string decodeErrors;  // output of a full decode with -xerror
};
ProbeResult Probe(const std::string& path);

}  // namespace vx::test::task
