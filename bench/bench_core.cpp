// Core benchmark: N streams pushed at live pace into one control through its own operations, each recorded
// into files of --max-file seconds, nothing hashed and nothing read back. The frames of the input are loaded
// into memory once and every stream replays them from its own point, so that key frames do not all
// arrive together. Prints one JSON line of figures:
//   cpu_s            user + system seconds of the whole process (all threads) from the first BeginFile to
//                    the last ProcessEnd, less cpu_s_removing
//   cpu_s_removing   this benchmark's own removal of each file at its end (the kernel drops its cached pages
//                    then), measured on the thread that removes them; a host that keeps its files has no such cost
//   cpu_s_per_gb     cpu_s per 10^9 bytes of AVI written
//   mib_per_stream   (peak resident memory while recording - resident memory before the first stream) / N
//   frames_lost      frames the recorder dropped, counted in its trace log (--trace-log): overwrites of
//                    unread frames, slot buffers that could not be had, short file writes; plus refused pushes
//   late_pushes      frames pushed more than 100 ms after their time, max_late_ms the worst
// Never part of the test run; scripts/core-bench.sh runs it for several N.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>  // the calling thread's CPU clock

#include "api/ParamRecords.h"
#include "control/EventProxy.h"
#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"
#include "tools/input/MediaInput.h"
#include "tools/input/MediaRecords.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string input;
    std::string out = "/tmp/vexmora-core";
    std::string traceLog;  // folder of the recorder's trace log files, empty: not counted
    int streams = 64;
    int seconds = 60;
    int maxFile = 30;
    int pre = 3;
    int pacers = 2;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--input")
            o.input = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--trace-log")
            o.traceLog = v;
        else if (a == "--streams")
            o.streams = std::stoi(v);
        else if (a == "--seconds")
            o.seconds = std::stoi(v);
        else if (a == "--max-file")
            o.maxFile = std::stoi(v);
        else if (a == "--pre")
            o.pre = std::stoi(v);
        else if (a == "--pacers")
            o.pacers = std::stoi(v);
        else
            return false;
    }
    return !o.input.empty() && o.streams > 0 && o.seconds > 0 && o.maxFile > 0 && o.pre >= 0 && o.pacers > 0;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Resident bytes of this process, from the second field of /proc/self/statm (pages of 4 KiB).
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

struct Frame {
    bool video = true;
    bool key = false;
    double timeMs = 0.0;  // from 0 at the first frame of the clip
    std::vector<std::uint8_t> data;
};

struct Clip {
    vx::tool::CInputDescription desc;
    std::vector<Frame> frames;  // in time order
    double lengthMs = 0.0;      // one pass; the next pass starts this much later
};

bool LoadClip(const std::string& path, Clip& clip, std::string* error) {
    auto media = vx::tool::CMediaInput::Open(
        path, false, [] { return false; }, error);
    if (!media) return false;
    clip.desc = media->Description();
    vx::tool::CMediaFrame f;
    while (media->Next(f, error)) {
        clip.frames.push_back(Frame{f.m_video, f.m_key, f.m_time_ms, f.m_data});
    }
    if (!error->empty() || clip.frames.empty()) return false;
    const double first = clip.frames.front().timeMs;
    for (Frame& fr : clip.frames) fr.timeMs -= first;
    const int fps = clip.desc.m_video.m_framerate > 0 ? clip.desc.m_video.m_framerate : 25;
    clip.lengthMs = clip.frames.back().timeMs + 1000.0 / fps;
    return true;
}

// One stream's place in its replay of the clip.
struct Feed {
    std::int32_t id = 0;
    double offsetMs = 0.0;  // where in the clip this stream starts
    std::size_t next = 0;   // next frame to push
    std::int64_t pass = 0;  // passes over the clip completed
};

struct PushCounts {
    std::atomic<std::int64_t> pushed{0};
    std::atomic<std::int64_t> refused{0};
    std::atomic<std::int64_t> late{0};
    std::atomic<std::int64_t> maxLateUs{0};
};

// A pacing thread: every 10 ms it pushes each of its streams' frames that are due by now.
void Pace(CVexmoraCtrl& ctrl, const Clip& clip, std::vector<Feed> feeds, Clock::time_point start,
          const std::atomic<bool>& stop, PushCounts& counts) {
    std::int64_t pushed = 0, refused = 0, late = 0, maxLateUs = 0;
    auto tick = start;
    // Where the first frame at or after offset is, for each stream.
    for (Feed& f : feeds) {
        f.next = static_cast<std::size_t>(std::lower_bound(clip.frames.begin(), clip.frames.end(), f.offsetMs,
                                                           [](const Frame& fr, double t) { return fr.timeMs < t; }) -
                                          clip.frames.begin());
        if (f.next == clip.frames.size()) f.next = 0, f.pass = 1;
    }
    while (!stop.load(std::memory_order_relaxed)) {
        tick += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(tick);
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (Feed& f : feeds) {
            for (;;) {
                const Frame& fr = clip.frames[f.next];
                // Media time of this frame on the stream's clock, which starts at 0 with the run.
                const double t = static_cast<double>(f.pass) * clip.lengthMs + fr.timeMs - f.offsetMs;
                if (t > now) break;
                const auto lateUs = static_cast<std::int64_t>((now - t) * 1000.0);
                if (lateUs > 100000) ++late;
                maxLateUs = std::max(maxLateUs, lateUs);
                const auto extra = vx::api::FrameExtraRecord(fr.key, t);
                std::int32_t rc = 0;
                const auto len = static_cast<std::int32_t>(fr.data.size());
                if (fr.video) {
                    ctrl.AddVideoFrame(f.id, fr.data.data(), len, extra.data(), vx::api::kFrameExtraSize, &rc);
                } else {
                    ctrl.AddAudioFrame(f.id, fr.data.data(), len, extra.data(), vx::api::kFrameExtraSize, &rc);
                }
                ++pushed;
                if (rc != 0) ++refused;
                if (++f.next == clip.frames.size()) f.next = 0, ++f.pass;
            }
        }
    }
    counts.pushed += pushed;
    counts.refused += refused;
    counts.late += late;
    std::int64_t seen = counts.maxLateUs.load();
    while (maxLateUs > seen && !counts.maxLateUs.compare_exchange_weak(seen, maxLateUs)) {}
}

// Collects the control's events; they fire on the thread that pumps its messages (this benchmark's main).
class Sink final : public IVexmoraCtrlEvents {
public:
    void ProcessBegin(std::int32_t, BSTR path) override { open.insert(vx::MultiByteFromBstr(path)); }
    void ProcessEnd(std::int32_t, BSTR path) override {
        const std::string p = vx::MultiByteFromBstr(path);
        open.erase(p);
        ended.push_back(p);
    }
    std::set<std::string> open;
    std::vector<std::string> ended;
};

// Files one recording of `seconds` makes with files of at most maxFile seconds (the last may be a tenth longer).
int FilesPerRecording(int seconds, int maxFile) {
    int files = 0;
    for (int left = seconds; left > 0; ++files) left -= left <= maxFile * 11 / 10 ? left : maxFile;
    return files;
}

// Lines of the trace log files that say a frame was lost.
std::int64_t LostInTraceLog(const std::string& folder) {
    if (folder.empty()) return 0;
    std::int64_t lost = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() != ".log") continue;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("overwrite, reader=") != std::string::npos ||
                line.find("new buffer failed") != std::string::npos || line.find("fwrite(size=") != std::string::npos) {
                ++lost;
            }
        }
    }
    return lost;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::cerr << "usage: bench_core --input FILE [--streams N] [--seconds S] [--max-file S] [--pre S]\n"
                     "                  [--pacers K] [--out DIR] [--trace-log DIR]\n";
        return 2;
    }
    Clip clip;
    std::string error;
    if (!LoadClip(o.input, clip, &error)) {
        std::cerr << "bench_core: cannot load " << o.input << ": " << error << "\n";
        return 1;
    }
    fs::create_directories(o.out);

    CVexmoraCtrl ctrl;
    if (ctrl.FinalConstruct() != S_OK) {
        std::cerr << "bench_core: the control did not start\n";
        return 1;
    }
    auto sink = std::make_shared<Sink>();
    std::uint32_t cookie = 0;
    ctrl.Advise(sink, &cookie);

    const double baseMiB = ResidentMiB();
    const auto videoParam = vx::api::VideoParamRecord(vx::tool::VideoParamsOf(clip.desc.m_video));
    std::vector<std::vector<Feed>> shares(static_cast<std::size_t>(std::min(o.pacers, o.streams)));
    vx::CBstr none(vx::BstrFromMultiByte(""));
    for (int i = 0; i < o.streams; ++i) {
        const std::int32_t id = i + 1;
        std::int32_t rc = 0, unused = 0;
        ctrl.BeginStream(id, &rc);
        ctrl.BeginFile(id, none.Get(), o.pre, 0, 0, &unused);  // sizes the ring buffers for the pre-record
        ctrl.SetVideoParam(id, videoParam.data(), static_cast<std::int32_t>(videoParam.size()), &rc);
        if (rc != 0) {
            std::cerr << "bench_core: SetVideoParam " << rc << "\n";
            return 1;
        }
        if (clip.desc.m_audio) {
            const auto audioParam = vx::api::AudioParamRecord(vx::tool::AudioParamsOf(*clip.desc.m_audio));
            ctrl.SetAudioParam(id, audioParam.data(), static_cast<std::int32_t>(audioParam.size()), &rc);
        }
        // Spread the streams' starting points over the clip by a prime step of milliseconds.
        const double offset =
            static_cast<double>((static_cast<std::int64_t>(i) * 1733) % static_cast<std::int64_t>(clip.lengthMs));
        shares[static_cast<std::size_t>(i) % shares.size()].push_back(Feed{id, offset, 0, 0});
    }

    std::atomic<bool> stop{false};
    PushCounts counts;
    const auto start = Clock::now();
    std::vector<std::thread> pacers;
    for (auto& share : shares) {
        pacers.emplace_back(Pace, std::ref(ctrl), std::cref(clip), share, start, std::cref(stop), std::ref(counts));
    }

    // The pre-record time and one second more is buffered before the recordings begin.
    const auto recordAt = start + std::chrono::seconds(o.pre + 1);
    while (Clock::now() < recordAt) ctrl.PumpMessages(100);

    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    for (int i = 0; i < o.streams; ++i) {
        vx::CBstr folder(vx::BstrFromMultiByte((o.out + "/stream-" + std::to_string(i + 1)).c_str()));
        fs::create_directories(o.out + "/stream-" + std::to_string(i + 1));
        std::int32_t fileId = -1;
        ctrl.BeginFileEx(i + 1, folder.Get(), o.pre, o.seconds, o.maxFile, 0, &fileId);
        if (fileId < 0) {
            std::cerr << "bench_core: BeginFileEx " << fileId << " for stream " << (i + 1) << "\n";
            return 1;
        }
    }

    const std::size_t expected =
        static_cast<std::size_t>(o.streams) * static_cast<std::size_t>(FilesPerRecording(o.seconds, o.maxFile));
    const auto deadline = t0 + std::chrono::seconds(o.seconds + 60);
    double peakMiB = ResidentMiB();
    double cpu1 = cpu0;
    auto t1 = t0;
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    double removing = 0.0;
    while (files < expected && Clock::now() < deadline) {
        ctrl.PumpMessages(100);
        peakMiB = std::max(peakMiB, ResidentMiB());
        if (sink->ended.empty()) continue;
        cpu1 = CpuSeconds();
        t1 = Clock::now();
        const double removing0 = ThreadCpuSeconds();
        for (const std::string& p : sink->ended) {
            std::error_code ec;
            bytes += fs::file_size(p, ec);
            fs::remove(p, ec);
            ++files;
        }
        removing += ThreadCpuSeconds() - removing0;
        sink->ended.clear();
    }
    stop = true;
    for (auto& t : pacers) t.join();
    std::int32_t rc = 0;
    ctrl.Stop(&rc);
    ctrl.FinalRelease();
    std::error_code ec;
    fs::remove_all(o.out, ec);

    const double cpu = cpu1 - cpu0 - removing;
    const double gb = static_cast<double>(bytes) / 1e9;
    const std::int64_t lost = LostInTraceLog(o.traceLog) + counts.refused.load();
    std::ostringstream js;
    js.setf(std::ios::fixed);
    js.precision(3);
    js << "{\"streams\": " << o.streams << ", \"seconds\": " << o.seconds << ", \"max_file\": " << o.maxFile
       << ", \"pre\": " << o.pre << ", \"pacers\": " << shares.size() << ", \"files\": " << files
       << ", \"files_expected\": " << expected << ", \"gb_written\": " << gb << ", \"cpu_s\": " << cpu
       << ", \"cpu_s_removing\": " << removing << ", \"cpu_s_per_gb\": " << (gb > 0 ? cpu / gb : 0.0)
       << ", \"record_wall_s\": " << std::chrono::duration<double>(t1 - t0).count() << ", \"base_rss_mib\": " << baseMiB
       << ", \"peak_rss_mib\": " << peakMiB << ", \"mib_per_stream\": " << (peakMiB - baseMiB) / o.streams
       << ", \"frames_pushed\": " << counts.pushed << ", \"frames_lost\": " << lost
       << ", \"late_pushes\": " << counts.late
       << ", \"max_late_ms\": " << static_cast<double>(counts.maxLateUs.load()) / 1000.0
       << ", \"trace_counted\": " << (o.traceLog.empty() ? "false" : "true") << "}";
    std::cout << js.str() << std::endl;
    return files == expected ? 0 : 3;
}
