#include "test_task_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/Bstr.h"
#include "record/AacConfig.h"
#include "record/RecordProcessMsg.h"
#include "test_riff.h"
#include "trace/debug_util.h"

namespace fs = std::filesystem;

namespace vx::test::task {

// The path is ignored: the answer is whatever the test has set, and the counter shows how often
// the task asked.
int CFakeHost::CheckDiskFreeSpace(const char*) {
    freeSpaceCalls.fetch_add(1);
    return freeSpace.load();
}

// Returning true means the entry has been taken over and freed here; on a refusal it is left
// untouched and stays with the caller.
bool CFakeHost::PostRecordProcess(RECORD_PROCESS_MSG_ENTRY* entry) {
    if (refusePost.load()) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The path is converted into the notice before the entry is freed, since nothing of it may
        // be read afterwards.
        m_notices.push_back({entry->nType, entry->nFileID, vx::MultiByteFromBstr(entry->bstrStoragePath)});
    }
    FreeRecordProcessMsg(entry);
    return true;
}

// Returns a copy made under the lock, so the caller can go through it while further notices
// arrive.
std::vector<Notice> CFakeHost::Notices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notices;
}

bool CFakeHost::WaitNotices(std::size_t n, std::uint32_t maxMs) const {
    // Each evaluation takes a fresh copy through Notices(), so the mutex is not held between them.
    // More than n notices also satisfy the wait.
    return WaitFor([&] { return Notices().size() >= n; }, maxMs);
}

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Positions of Annex B start codes (3 or 4 bytes) and of the NAL header after each.
std::vector<std::pair<std::size_t, std::size_t>> StartCodes(const std::vector<std::uint8_t>& b) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The bound leaves room for the byte behind the start code, so the second position of each
    // pair can be read without a check.
    for (std::size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            // For 00 00 00 01 65 the match is at i = 1; the zero before it belongs to the code, so
            // the pair is (0, 4).
            const std::size_t start = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
            out.push_back({start, i + 3});
            i += 2;
        }
    }
    return out;
}

// Cuts an Annex B stream into access units at its access unit delimiters.
void SplitAnnexB(const std::vector<std::uint8_t>& b, bool hevc, Media& m) {
    const auto codes = StartCodes(b);
    std::vector<std::size_t> auStarts;
    for (const auto& c : codes) {
        // H.265 keeps the type in bits 1 to 6 of the header, H.264 in the low 5: 0x46 gives 35 and
        // 0x09 gives 9, the two delimiter types.
        const int type = hevc ? (b[c.second] >> 1) & 0x3F : b[c.second] & 0x1F;
        if (type == (hevc ? 35 : 9)) auStarts.push_back(c.first);
    }
    for (std::size_t k = 0; k < auStarts.size(); ++k) {
        // A unit reaches to the next delimiter, the last one to the end of the data. Bytes before
        // the first delimiter go into no frame.
        const std::size_t end = k + 1 < auStarts.size() ? auStarts[k + 1] : b.size();
        Frame f;
        f.data.assign(b.begin() + static_cast<long>(auStarts[k]), b.begin() + static_cast<long>(end));
        for (const auto& c : codes) {
            if (c.first < auStarts[k] || c.first >= end) continue;
            const int type = hevc ? (b[c.second] >> 1) & 0x3F : b[c.second] & 0x1F;
            // One key slice is enough to mark the whole unit: type 5 is an IDR slice in H.264
            // (0x65 & 0x1F = 5), and 16 to 21 are the random access pictures of H.265.
            if (hevc ? (type >= 16 && type <= 21) : type == 5) f.key = 1;
        }
        m.video.push_back(std::move(f));
    }
}

// MPEG-4 Part 2: everything before the first VOP is the configuration; one frame per VOP.
void SplitM4v(const std::vector<std::uint8_t>& b, Media& m) {
    std::vector<std::size_t> vops;
    for (const auto& c : StartCodes(b)) {
        // Steps back from the header to the 00 00 01 in front of it. The 3-byte form is used on
        // purpose: the coding type can then be found at a fixed distance, and an extra zero stays
        // with the piece before.
        if (b[c.second] == 0xB6) vops.push_back(c.second - 3);
    }
    // Leaves the video empty, which MakeMedia treats as a failed encoding.
    if (vops.empty()) return;
    m.vol.assign(b.begin(), b.begin() + static_cast<long>(vops[0]));
    for (std::size_t k = 0; k < vops.size(); ++k) {
        const std::size_t end = k + 1 < vops.size() ? vops[k + 1] : b.size();
        Frame f;
        f.data.assign(b.begin() + static_cast<long>(vops[k]), b.begin() + static_cast<long>(end));
        // The top two bits of the byte behind 00 00 01 B6 are the coding type, with 0 for an intra
        // picture: 0x10 gives 0 and is a key frame, 0x50 gives 1 and is not.
        f.key = (b[vops[k] + 4] >> 6) == 0 ? 1 : 0;
        m.video.push_back(std::move(f));
    }
}

// Cuts at the length each ADTS header states and keeps the header in the frame. It stops at the
// first bytes that are no header or a frame that is cut off, keeping the frames found before.
void SplitAdts(const std::vector<std::uint8_t>& b, Media& m) {
    std::size_t i = 0;
    while (i + 7 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF0) == 0xF0) {
        // The length has 13 bits spread over three bytes and includes the header: 0, 0x20 and 0x60
        // in them give 0 + 256 + 3 = 259.
        const std::size_t len = (static_cast<std::size_t>(b[i + 3] & 3) << 11) |
                                (static_cast<std::size_t>(b[i + 4]) << 3) | (b[i + 5] >> 5);
        // A length below the 7 header bytes is invalid, and a length of 0 would keep the loop in
        // place forever.
        if (len < 7 || i + len > b.size()) break;
        Frame f;
        f.data.assign(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + len));
        f.key = 1;
        m.audio.push_back(std::move(f));
        i += len;
    }
}

// Makes frames that no decoder could play but that the tests can tell apart. The frame number is
// copied into the first bytes so that InspectFile can find each payload again.
void Synthetic(Media& m, int seconds) {
    for (int i = 0; i < seconds * m.fps; ++i) {
        Frame f;
        // Sizes run from 100 to 136, so odd ones occur and the handling of pad bytes is exercised.
        f.data.resize(100 + static_cast<std::size_t>(i % 37));
        std::memcpy(f.data.data(), &i, sizeof i);
        // Audio frames hold 0x55 at this place, so a video payload never equals an audio one with
        // the same number.
        f.data[4] = 0xEE;
        f.key = i % m.fps == 0 ? 1 : 0;
        m.video.push_back(std::move(f));
    }
    if (m.audioCodec.empty()) return;
    // 50 frames a second of 160 bytes each: 20 ms per frame at 8000 one-byte samples a second.
    for (int j = 0; j < seconds * 50; ++j) {
        Frame f;
        f.data.assign(160, 0x55);
        std::memcpy(f.data.data(), &j, sizeof j);
        f.key = 1;
        m.audio.push_back(std::move(f));
    }
}

}  // namespace

bool HaveFfmpeg() {
#ifdef _WIN32
    return false;
#else
    // The static makes the two commands run once per process; later calls return the stored
    // answer.
    static const bool have = Run("ffmpeg -version > /dev/null 2>&1") && Run("ffprobe -version > /dev/null 2>&1");
    return have;
#endif
}

// Encodes test pictures and noise with ffmpeg and cuts the results into frames. If a tool is
// missing, or any step fails or yields no frames, everything is replaced by synthetic frames, so
// the result is never a mix; m.encoded tells the caller which kind it got.
Media MakeMedia(const std::string& videoCodec, const std::string& audioCodec, int seconds, const std::string& dir) {
    Media m;
    m.videoCodec = videoCodec;
    m.audioCodec = audioCodec;
    if (audioCodec == "MPEG4-GENERIC") {
        m.samplerate = 16000;
        m.bits = 16;
    }
    const std::string t = std::to_string(seconds);
    bool ok = HaveFfmpeg();
    if (ok) {
        const std::string src =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t " + t + " -pix_fmt yuv420p ";
        const std::string vpath = (fs::path(dir) / "in.video").string();
        std::string cmd;
        if (videoCodec == "H264") {
            // The splitting relies on these options: aud=1 writes the delimiters SplitAnnexB cuts
            // at. Without B-frames the stored order is the display order, so time stamps can be
            // counted up by frame number. A fixed key distance of 25 at 25 frames a second puts a
            // key frame at each second.
            cmd =
                src +
                "-c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 -x264-params aud=1:repeat-headers=1 -f h264 ";
        } else if (videoCodec == "H265") {
            cmd = src +
                  "-c:v libx265 -x265-params aud=1:repeat-headers=1:keyint=25:min-keyint=25:scenecut=0:bframes=0:"
                  "log-level=error -f hevc ";
        } else {
            cmd = src + "-c:v mpeg4 -g 25 -bf 0 -f m4v ";
        }
        ok = Run(cmd + "\"" + vpath + "\"");
        if (ok) {
            const auto b = ReadAll(vpath);
            if (videoCodec == "MP4V") {
                SplitM4v(b, m);
            } else {
                SplitAnnexB(b, videoCodec == "H265", m);
            }
        }
        const std::string apath = (fs::path(dir) / "in.audio").string();
        if (ok && audioCodec == "PCMU") {
            // The fixed seed gives the same noise on each run. Noise is used because silence would
            // make the frames alike, and InspectFile could not tell them apart.
            ok = Run("ffmpeg -v error -y -f lavfi -i anoisesrc=r=8000:a=0.5:seed=7 -t " + t + " -ac 1 -f mulaw \"" +
                     apath + "\"");
            const auto b = ReadAll(apath);
            // Cuts the raw samples into 20 ms pieces; a remainder shorter than 160 bytes is
            // dropped.
            for (std::size_t i = 0; ok && i + 160 <= b.size(); i += 160) {
                Frame f;
                f.data.assign(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + 160));
                f.key = 1;
                m.audio.push_back(std::move(f));
            }
        } else if (ok && audioCodec == "MPEG4-GENERIC") {
            ok = Run("ffmpeg -v error -y -f lavfi -i anoisesrc=r=16000:a=0.5:seed=7 -t " + t +
                     " -c:a aac -ac 1 -f adts \"" + apath + "\"");
            if (ok) SplitAdts(ReadAll(apath), m);
        }
        // A command can succeed and still leave nothing that could be cut into frames, so the
        // lists are checked as well.
        ok = ok && !m.video.empty() && (audioCodec.empty() || !m.audio.empty());
    }
    if (!ok) {
        // Frames from steps that did work must go first, as Synthetic appends to the lists.
        m.video.clear();
        m.audio.clear();
        m.vol.clear();
        Synthetic(m, seconds);
    }
    m.encoded = ok;
    // Stamps are in milliseconds and computed from the index, so rounding does not add up: at 25
    // frames a second frame 3 gets 120.
    for (std::size_t i = 0; i < m.video.size(); ++i) m.video[i].ts = static_cast<double>(i) * 1000.0 / m.fps;
    // An AAC frame holds 1024 samples, which is 64 ms at 16000 Hz; the other audio comes in 20 ms
    // frames.
    const double audioStep = audioCodec == "MPEG4-GENERIC" ? 1024.0 * 1000.0 / m.samplerate : 20.0;
    for (std::size_t j = 0; j < m.audio.size(); ++j) m.audio[j].ts = static_cast<double>(j) * audioStep;
    return m;
}

// Builds the stream entry as the task expects it. Without an audio codec both the audio parameters
// and the audio buffer stay null, by which Param recognizes a stream without sound.
Stream::Stream(const Media& m) {
    entry.pVideoParam = std::make_unique<VIDEO_PARAM>();
    std::snprintf(entry.pVideoParam->codec, sizeof entry.pVideoParam->codec, "%s", m.videoCodec.c_str());
    entry.pVideoParam->width = m.width;
    entry.pVideoParam->height = m.height;
    entry.pVideoParam->framerate = m.fps;
    entry.pVideoRingBuffer = std::make_shared<CRingBuffer>(4000);
    if (!m.audioCodec.empty()) {
        entry.pAudioParam = std::make_unique<AUDIO_PARAM>();
        std::snprintf(entry.pAudioParam->codec, sizeof entry.pAudioParam->codec, "%s", m.audioCodec.c_str());
        entry.pAudioParam->samplerate = m.samplerate;
        entry.pAudioParam->bits = m.bits;
        entry.pAudioParam->channels = m.channels;
        entry.pAudioRingBuffer = std::make_shared<CRingBuffer>(4000);
    }
}

// The parameter blocks are handed over as raw pointers that entry still owns, so the Stream must
// outlive any use of them.
RECORD_TASK_PARAM Stream::Param(int pre, int duration, int maxFile) const {
    RECORD_TASK_PARAM p{};
    p.width = entry.pVideoParam->width;
    p.height = entry.pVideoParam->height;
    p.bitrate = 1000000;
    p.framerate = entry.pVideoParam->framerate;
    p.audio_enable = entry.pAudioParam && entry.pAudioRingBuffer ? 1 : 0;
    p.pre_seconds = pre;
    p.duration = duration;
    p.max_file_seconds = maxFile;
    p.pVideoParam = entry.pVideoParam.get();
    p.pAudioParam = entry.pAudioParam.get();
    p.pVideoRingBuffer = entry.pVideoRingBuffer;
    p.pAudioRingBuffer = entry.pAudioRingBuffer;
    return p;
}

CFeeder::CFeeder(const Media& media, std::shared_ptr<CRingBuffer> video, std::shared_ptr<CRingBuffer> audio)
    : m_media(media), m_video(std::move(video)), m_audio(std::move(audio)) {}

CFeeder::~CFeeder() { Stop(); }

// Merges both lists by time stamp and returns when nothing up to ts is left; the positions stay,
// so the next call goes on from there. On a tie audio goes first: video at 0 and 40 with audio at
// 0, 20 and 40 is written as a0 v0 a20 a40 v40. CheckRecording expects the same order.
void CFeeder::PushUntil(double ts) {
    for (;;) {
        const bool haveV = m_nextVideo < m_media.video.size() && m_media.video[m_nextVideo].ts <= ts;
        // With no audio buffer the audio frames are never due, and the video is written alone.
        const bool haveA = m_audio && m_nextAudio < m_media.audio.size() && m_media.audio[m_nextAudio].ts <= ts;
        if (!haveV && !haveA) return;
        if (haveA && (!haveV || m_media.audio[m_nextAudio].ts <= m_media.video[m_nextVideo].ts)) {
            const Frame& f = m_media.audio[m_nextAudio++];
            m_audio->Write(f.data.data(), static_cast<int>(f.data.size()), f.key, f.ts);
            if (f.ts > m_last_ts) m_last_ts = f.ts;
        } else {
            const Frame& f = m_media.video[m_nextVideo++];
            m_video->Write(f.data.data(), static_cast<int>(f.data.size()), f.key, f.ts);
            if (f.ts > m_last_ts) m_last_ts = f.ts;
        }
    }
}

void CFeeder::StartRealTime() {
    m_thread = std::thread([this] {
        const auto w0 = std::chrono::steady_clock::now();
        // Real time goes on from the newest frame already written: after a PushUntil that reached
        // 960, the frames up to 1060 are due 100 ms later. PushUntil takes no lock, so it should
        // be left to this thread until Stop has returned.
        const double base = m_last_ts;
        while (!m_stop.load()) {
            const double elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
            PushUntil(base + elapsed);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

// Can be called again, or without a start, because only a joinable thread is joined. The
// destructor depends on this, since a std::thread destroyed while joinable ends the process.
void CFeeder::Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
}

FileReport InspectFile(const std::string& path, const Media& media) {
    FileReport r;
    const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(path);
    if (!f.Ok()) {
        r.error = f.ErrorText();
        return r;
    }
    r.error = f.CheckIndex();
    const std::vector<vx::test::riff::Idx1Entry> index = f.Index();
    r.idx1Entries = static_cast<int>(index.size());
    r.rate = f.U32(vx::avi::kVideoStrhRate);
    std::map<std::vector<std::uint8_t>, std::vector<long>> videoByData, audioByData;
    for (std::size_t i = 0; i < media.video.size(); ++i)
        videoByData[media.video[i].data].push_back(static_cast<long>(i));
    // AAC frames are kept raw: a pushed frame's ADTS header is not in its chunk.
    const bool aac = media.audioCodec.find("MPEG4-GENERIC") != std::string::npos;
    for (std::size_t i = 0; i < media.audio.size(); ++i) {
        std::vector<std::uint8_t> kept = media.audio[i].data;
        vx::avi::AdtsHeader adts;
        if (aac && vx::avi::ReadAdtsHeader(kept.data(), kept.size(), &adts)) {
            kept.erase(kept.begin(), kept.begin() + static_cast<long>(adts.headerLength));
        }
        audioByData[kept].push_back(static_cast<long>(i));
    }
    auto pick = [](const std::vector<long>* all, long after) {
        if (all == nullptr) return -1L;
        for (long k : *all) {
            if (k > after) return k;
        }
        return all->empty() ? -1L : all->front();
    };
    const std::vector<std::uint8_t>& bytes = f.Bytes();
    std::size_t n = 0;
    for (const vx::test::riff::Chunk* c : f.MoviChunks()) {
        std::vector<std::uint8_t> payload(bytes.begin() + static_cast<long>(c->data),
                                          bytes.begin() + static_cast<long>(c->data + c->size));
        if (c->id == "00dc") {
            if (r.videoIndex.empty() && !media.vol.empty()) {
                if (payload.size() < media.vol.size() ||
                    !std::equal(media.vol.begin(), media.vol.end(), payload.begin())) {
                    r.error += "first video chunk lacks the configuration bytes\n";
                } else {
                    payload.erase(payload.begin(), payload.begin() + static_cast<long>(media.vol.size()));
                }
            }
            auto it = videoByData.find(payload);
            const long k =
                pick(it == videoByData.end() ? nullptr : &it->second, r.videoIndex.empty() ? -1 : r.videoIndex.back());
            if (r.order.empty()) r.firstIsKey = k >= 0 && media.video[static_cast<std::size_t>(k)].key == 1;
            if (n < index.size() && k >= 0 &&
                (index[n].flags == 0x10) !=
                    (media.video[static_cast<std::size_t>(k)].key == 1 || r.videoIndex.empty())) {
                r.error += "index flags of video chunk " + std::to_string(n) + " do not match its key flag\n";
            }
            r.videoIndex.push_back(k);
            r.order.push_back('v');
        } else if (c->id == "01wb") {
            auto it = audioByData.find(payload);
            r.audioIndex.push_back(
                pick(it == audioByData.end() ? nullptr : &it->second, r.audioIndex.empty() ? -1 : r.audioIndex.back()));
            if (n < index.size() && index[n].flags != 0x10) r.error += "audio chunk not flagged key\n";
            r.order.push_back('a');
        } else {
            r.error += "unexpected chunk " + c->id + "\n";
        }
        ++n;
    }
    return r;
}

// Collects all complaints as lines; an empty result means the recording passed.
std::string CheckRecording(const FileReport& r, const Media& media) {
    std::ostringstream err;
    if (!r.error.empty()) err << r.error;
    if (r.videoIndex.empty()) err << "no video chunk\n";
    if (!r.firstIsKey || r.order.empty() || r.order.front() != 'v') err << "file does not begin with a key frame\n";
    if (r.idx1Entries != static_cast<int>(r.order.size())) err << "idx1 entries != chunks\n";
    for (std::size_t i = 0; i < r.videoIndex.size(); ++i) {
        if (r.videoIndex[i] < 0) err << "video chunk " << i << " is no pushed frame\n";
        // The numbers must rise by exactly one, which catches lost, repeated and swapped frames:
        // 24, 25, 27 is reported at 2. The file may start at any pushed frame.
        if (i > 0 && r.videoIndex[i] != r.videoIndex[i - 1] + 1) err << "video frames not contiguous at " << i << "\n";
    }
    for (std::size_t i = 0; i < r.audioIndex.size(); ++i) {
        if (r.audioIndex[i] < 0) err << "audio chunk " << i << " is no pushed frame\n";
        if (i > 0 && r.audioIndex[i] != r.audioIndex[i - 1] + 1) err << "audio frames not contiguous at " << i << "\n";
    }
    // Merge order: time stamps never go back; on a tie audio comes first. The one exception opens the
    // audio: right behind the first video frame comes the audio frame at or just before it (less than one
    // audio frame earlier), so that both streams start together.
    if (!r.audioIndex.empty() && r.order.size() > 1 && r.order[1] != 'a')
        err << "audio does not start with the video\n";
    std::size_t v = 0, a = 0;
    // Lies below any stamp from MakeMedia, so a first frame at 0 passes.
    double lastTs = -1.0;
    char lastKind = 'a';
    for (std::size_t i = 0; i < r.order.size(); ++i) {
        const char kind = r.order[i];
        // The counter moves even when the chunk is unknown, which keeps both lists in step with
        // order.
        long k = kind == 'v' ? r.videoIndex[v++] : r.audioIndex[a++];
        if (k < 0) continue;
        const double ts =
            kind == 'v' ? media.video[static_cast<std::size_t>(k)].ts : media.audio[static_cast<std::size_t>(k)].ts;
        if (i == 1 && kind == 'a' && ts <= lastTs) {
            const auto next = static_cast<std::size_t>(k) + 1;
            // The audio frame is too early if the one after it would also not be later than the
            // video. With video at 1000, audio at 990 and then 1010 is fine, but 980 followed by
            // 1000 is reported.
            if (next < media.audio.size() && media.audio[next].ts <= lastTs) {
                err << "audio starts " << lastTs - ts << " ms before the video, more than one frame\n";
            }
            lastKind = 'a';
            // lastTs stays at the video frame, so the following chunks are measured against that
            // and not against the earlier audio.
            continue;
        }
        if (ts < lastTs || (ts == lastTs && kind == 'a' && lastKind == 'v')) {
            err << "chunk order breaks the time stamps at " << ts << "\n";
            // Stops at the first break, as one misplaced chunk would otherwise bring a row of
            // further reports.
            break;
        }
        lastTs = ts;
        lastKind = kind;
    }
    return err.str();
}

namespace {

// Reads one value from ffprobe's JSON by text search, which relies on its layout of one space
// after the colon. Quoted and bare values both work: "250" and 250 give 250. A missing field gives
// "", and a value ends at the first comma.
std::string JsonField(const std::string& seg, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const std::size_t p = seg.find(key);
    if (p == std::string::npos) return "";
    std::size_t b = p + key.size();
    if (b < seg.size() && seg[b] == '"') ++b;
    std::size_t e = b;
    while (e < seg.size() && seg[e] != '"' && seg[e] != ',' && seg[e] != '\n') ++e;
    return seg.substr(b, e - b);
}

}  // namespace

// Has ffprobe count the frames and ffmpeg decode the whole file. Both outputs go to files next to
// the recording, which are removed before returning.
ProbeResult Probe(const std::string& path) {
    ProbeResult p;
    const std::string out = path + ".probe.json";
    const std::string err = path + ".decode.txt";
    p.ok = Run("ffprobe -v error -count_frames -show_streams -of json \"" + path + "\" > \"" + out + "\" 2>&1");
    const std::string json = ReadText(out);
    // Each stream's block starts with its index field, so the text between two of them holds the
    // fields of one stream. Without a match the loop is skipped and no stream is filled in.
    std::size_t at = json.find("\"index\":");
    while (at != std::string::npos) {
        const std::size_t next = json.find("\"index\":", at + 1);
        const std::string seg = json.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const std::string type = JsonField(seg, "codec_type");
        const std::string frames = JsonField(seg, "nb_read_frames");
        // -1 tells a missing count from a real count of 0.
        const long count = frames.empty() ? -1 : std::atol(frames.c_str());
        if (type == "video") {
            p.videoCodec = JsonField(seg, "codec_name");
            p.videoFrames = count;
        } else if (type == "audio") {
            p.audioCodec = JsonField(seg, "codec_name");
            p.audioFrames = count;
        }
        at = next;
    }
    // -xerror makes ffmpeg exit with an error at a decoding fault, and the null output drops the
    // decoded data. The exit status is noted on its own, since a failure may print nothing.
    if (!Run("ffmpeg -v error -xerror -i \"" + path + "\" -f null - > \"" + err + "\" 2>&1"))
        p.decodeErrors = "exit status; ";
    p.decodeErrors += ReadText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return p;
}

AviFileFormat WriterFormat(int width, int height, int streamType) {
    AviFileFormat format;
    format.videoType = VideoCodec::kH264;
    format.audioType = AudioCodec::kG711;
    format.width = width;
    format.height = height;
    format.bitrate = 1000000;
    format.framerate = 25;
    format.audioSamplerate = 8000;
    format.audioBits = 8;
    format.audioChannels = 1;
    format.streamType = streamType;
    return format;
}

WriterFixture::WriterFixture(const std::string& tag, bool withAudio, int width, int height, int streamType)
    : dir(tag), audio(withAudio), writer(std::make_unique<CAviFileWriter>(running, fileId)) {
    writer->Load(WriterFormat(width, height, streamType));
    writer->SetHost(link);
    writer->SetStorageBase(dir.Path().c_str());
}

std::unique_ptr<CAviFileWriter> WriterFixture::Another(std::atomic<std::int32_t>& otherRunning,
                                                       std::atomic<std::int32_t>& otherFileId) const {
    auto other = std::make_unique<CAviFileWriter>(otherRunning, otherFileId);
    other->Load(writer->Format());
    other->SetHost(link);
    other->SetStorageBase(writer->GetStorageBase().c_str());
    return other;
}

// A destructor's body runs before the members are destroyed, so the link is detached while task
// and stream still exist.
WriterFixture::~WriterFixture() { link->Detach(); }

}  // namespace vx::test::task
