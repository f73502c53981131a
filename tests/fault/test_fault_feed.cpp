/*
 * Pushes synthetic video and audio frames into a control at a live pace from its own thread and
 * later matches the recorded files against what was pushed. The thread notes a hash of the frame
 * bytes in a mutex-guarded list before handing the frame over. ReadFrames turns a file's chunks
 * back into indexes of that list, so a caller takes the list from Frames after Stop to have it
 * complete. CheckFolder needs no list and judges the files by their structure.
 */
#include "test_fault_feed.h"

#include <chrono>
#include <filesystem>

#include "test_ctrl.h"
#include "test_riff.h"

namespace vx::test::fault {

std::uint64_t Hash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    // Folding in the length makes the result depend on the size as well as on the bytes.
    return h ^ n;
}

// The thread enters Run while the constructor is still initializing, so the members Run uses must
// be declared before m_thread.
CPacedFeeder::CPacedFeeder(CVexmoraCtrl& ctrl, std::int32_t streamId, std::size_t videoBytes, bool audio)
    : m_ctrl(ctrl), m_id(streamId), m_videoBytes(videoBytes), m_audio(audio), m_thread([this] { Run(); }) {}

CPacedFeeder::~CPacedFeeder() { Stop(); }

void CPacedFeeder::Stop() {
    m_stop = true;
    // The sleep in Run is not interrupted, so the join can last until the next 40 ms slot. A later
    // call, such as the destructor's, finds nothing to join.
    if (m_thread.joinable()) m_thread.join();
}

std::vector<Pushed> CPacedFeeder::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

namespace {
// Bytes no other frame has: a start code and slice byte for video, the kind and number, then noise.
std::vector<BYTE> FrameBytes(char kind, int seq, std::size_t size, bool key) {
    // The size must be at least 10, since the number occupies bytes 6 to 9, low byte first: 300 is
    // stored as 2C 01 00 00.
    std::vector<BYTE> b(size);
    std::uint32_t x = static_cast<std::uint32_t>(seq) * 2654435761u + (kind == 'v' ? 17u : 91u);
    for (BYTE& c : b) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<BYTE>(x >> 24);
    }
    if (kind == 'v') {
        b[0] = 0;
        b[1] = 0;
        b[2] = 0;
        b[3] = 1;
        b[4] = key ? 0x65 : 0x41;
    }
    b[5] = static_cast<BYTE>(kind);
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(6 + i)] = static_cast<BYTE>(seq >> (8 * i));
    return b;
}
}  // namespace

void CPacedFeeder::Run() {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; !m_stop.load(); ++n) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // At 40 ms a frame, 25 frames put a key frame at about every second.
        const bool key = n % 25 == 0;
        const std::vector<BYTE> v = FrameBytes('v', n, m_videoBytes + static_cast<std::size_t>(n * 37 % 501), key);
        const auto vx = vx::test::ctrl::ExtraBytes(key ? 1u : 0u, ms);
        std::int32_t r = 99;
        {
            // Listed before the push: a record thread may read the frame at once.
            std::lock_guard<std::mutex> lock(m_mutex);
            // With audio on, video n lands at index 2n and audio n at 2n + 1; tests index the list
            // that way.
            m_frames.push_back({'v', n, ms, key ? 1 : 0, Hash(v.data(), v.size())});
        }
        m_ctrl.AddVideoFrame(m_id, v.data(), static_cast<std::int32_t>(v.size()), vx.data(), 16, &r);
        // Counted after the push returns, so a waiting test knows the control has been given that
        // many frames.
        m_videoCount.fetch_add(1);
        if (m_audio) {
            const std::vector<BYTE> a = FrameBytes('a', n, 320, true);
            const auto ax = vx::test::ctrl::ExtraBytes(1, ms);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_frames.push_back({'a', n, ms, 1, Hash(a.data(), a.size())});
            }
            m_ctrl.AddAudioFrame(m_id, a.data(), static_cast<std::int32_t>(a.size()), ax.data(), 16, &r);
        }
        // Deadlines are counted from the start, so delays do not add up: after a late push the
        // loop catches up without sleeping, and the stamps show the real times.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (n + 1)));
    }
}

FileFrames ReadFrames(const std::string& path, const std::vector<Pushed>& pushed, std::size_t volLen) {
    FileFrames out;
    const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(path);
    if (!f.Ok()) {
        out.error = f.ErrorText();
        return out;
    }
    const std::string index = f.CheckIndex();
    if (!index.empty()) out.error = "index: " + index;
    std::map<std::uint64_t, int> byHash;
    for (std::size_t i = 0; i < pushed.size(); ++i) byHash[pushed[i].hash] = static_cast<int>(i);
    bool firstVideo = true;
    for (const vx::test::riff::Chunk* c : f.MoviChunks()) {
        std::size_t from = c->data, n = c->size;
        // An empty video chunk fills the slot of a frame that came more than half a frame late (the
        // feeder's stamps are its clock's, jitter and all): it holds no frame.
        if (c->id == "00dc" && n == 0 && !firstVideo) continue;
        if (c->id == "00dc" && firstVideo) {
            firstVideo = false;
            if (n < volLen) {
                out.error += "first video chunk shorter than its configuration bytes; ";
                continue;
            }
            // With 4 configuration bytes, a first chunk of 40004 bytes is hashed over its last
            // 40000.
            from += volLen;
            n -= volLen;
        }
        const auto it = byHash.find(Hash(f.Bytes().data() + from, n));
        const char want = c->id == "00dc" ? 'v' : 'a';
        if (it == byHash.end() || pushed[static_cast<std::size_t>(it->second)].kind != want) {
            out.error += "chunk at " + std::to_string(c->offset) + " is no pushed frame; ";
            // The -1 keeps the chunk's place in the order, so callers must test for it before
            // indexing the pushed list.
            out.chunks.push_back(-1);
        } else {
            out.chunks.push_back(it->second);
        }
    }
    return out;
}

std::string CheckFolder(const std::string& folder) {
    std::string bad;
    std::error_code ec;
    // With the error code, a missing folder yields no entries, and the result is empty as for a
    // folder without faults.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        const std::string path = e.path().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0) {
            bad += name + ": neither AVI nor temporary; ";
            continue;
        }
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(path);
        if (!f.Ok())
            bad += name + ": " + f.ErrorText() + "; ";
        else if (!f.CheckIndex().empty())
            bad += name + ": " + f.CheckIndex() + "; ";
        if (vx::test::ctrl::kHaveProbe && vx::test::ctrl::Probe(path).empty())
            bad += name + ": ffprobe cannot read it; ";
    }
    return bad;
}

}  // namespace vx::test::fault
