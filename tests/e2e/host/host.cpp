// A minimal host of libvexmora: one stream, its video parameters, frames, a one-second recording, and
// the file events. Usage: vexmora-host FOLDER
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"

namespace {

class CSink : public IVexmoraCtrlEvents {
public:
    void ProcessBegin(std::int32_t FileID, BSTR path) override {
        std::printf("ProcessBegin %d %s\n", FileID, vx::MultiByteFromBstr(path).c_str());
    }
    void ProcessEnd(std::int32_t FileID, BSTR path) override {
        std::printf("ProcessEnd %d %s\n", FileID, vx::MultiByteFromBstr(path).c_str());
        ++m_ended;
    }
    int m_ended = 0;
};

void PutLE32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The 16-byte record that goes with every frame: key-frame flag, reserved, time stamp in milliseconds.
void FrameExtra(BYTE* extra, bool key, double timestampMs) {
    std::memset(extra, 0, 16);
    PutLE32(extra, key ? 1 : 0);
    std::memcpy(extra + 8, &timestampMs, 8);  // little-endian double on the platforms we build for
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexmora-host FOLDER\n");
        return 2;
    }
    CVexmoraCtrl ctrl;
    if (ctrl.FinalConstruct() != S_OK) return 1;
    auto sink = std::make_shared<CSink>();
    std::uint32_t cookie = 0;
    ctrl.Advise(sink, &cookie);

    std::int32_t rc = 0;
    ctrl.BeginStream(1, &rc);

    BYTE video[536] = {};  // codec name, width, height, reserved, frame rate, bit rate, vol bytes, vol length
    std::memcpy(video, "H264", 4);
    PutLE32(video + 256, 320);
    PutLE32(video + 260, 240);
    PutLE32(video + 268, 25);
    PutLE32(video + 272, 500000);
    ctrl.SetVideoParam(1, video, sizeof video, &rc);
    if (rc != 0) return 1;

    // Stand-in frames: a real host pushes what its camera sends (Annex B units for H.264).
    const BYTE frame[] = {0, 0, 0, 1, 0x09, 0xF0};
    BYTE extra[16];
    double now = 0.0;
    auto push = [&](int n) {
        for (int i = 0; i < n; ++i, now += 40.0) {
            FrameExtra(extra, static_cast<std::int64_t>(now) % 1000 == 0, now);
            ctrl.AddVideoFrame(1, frame, sizeof frame, extra, sizeof extra, &rc);
            ctrl.PumpMessages(0);  // events are delivered on this thread
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    };
    push(25);  // a second of pre-record

    vx::CBstr folder(vx::BstrFromMultiByte(argv[1]));
    std::int32_t fileId = -1;
    ctrl.BeginFile(1, folder.Get(), 0, 1, 1, &fileId);  // no pre-record, 1 s in files of 1 s
    if (fileId < 0) {
        std::fprintf(stderr, "BeginFile: %d\n", fileId);
        return 1;
    }
    for (int i = 0; i < 200 && sink->m_ended == 0; ++i) push(1);

    ctrl.Stop(&rc);
    ctrl.FinalRelease();
    return sink->m_ended > 0 ? 0 : 1;
}
