#include "test_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ByteOrder.h"
#include "trace/debug_util.h"

namespace vx::test::ctrl {

std::vector<BYTE> VideoParamBytes(std::int32_t width, std::int32_t height, std::int32_t volLen, const char* codec,
                                  std::int32_t framerate) {
    // Zero filling terminates the codec text and leaves bytes 264 to 267 zero. The codec is copied
    // without a length check, so it must stay below 256 bytes, where the width begins.
    std::vector<BYTE> b(VIDEO_PARAM::kSize, 0);
    std::memcpy(b.data(), codec, std::strlen(codec));
    vx::PutLE32(&b[256], static_cast<std::uint32_t>(width));
    vx::PutLE32(&b[260], static_cast<std::uint32_t>(height));
    vx::PutLE32(&b[268], static_cast<std::uint32_t>(framerate));
    vx::PutLE32(&b[272], 1000000);
    // A ramp of 0 to 255 fills bytes 276 to 531 whatever volLen says; volLen follows at 532 and
    // ends the 536-byte record.
    for (int i = 0; i < 256; ++i) b[276 + static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
    vx::PutLE32(&b[532], static_cast<std::uint32_t>(volLen));
    return b;
}

std::vector<BYTE> AudioParamBytes(const char* codec, std::int32_t samplerate) {
    std::vector<BYTE> b(AUDIO_PARAM::kSize, 0);
    std::memcpy(b.data(), codec, std::strlen(codec));
    vx::PutLE32(&b[256], static_cast<std::uint32_t>(samplerate));
    vx::PutLE32(&b[260], 16);
    vx::PutLE32(&b[264], 1);
    return b;
}

std::vector<BYTE> ExtraBytes(std::uint32_t keyFrame, double timestampMs) {
    // Bytes 4 to 7 stay zero, so the double starts at offset 8 and ends the 16 bytes.
    std::vector<BYTE> b(16, 0);
    vx::PutLE32(&b[0], keyFrame);
    vx::PutLEDouble(&b[8], timestampMs);
    return b;
}

void CRecordingSink::ProcessBegin(std::int32_t FileID, BSTR StoragePath) {
    events.push_back({Event::Begin, FileID, Narrow(StoragePath), std::this_thread::get_id()});
}

void CRecordingSink::ProcessEnd(std::int32_t FileID, BSTR StoragePath) {
    events.push_back({Event::End, FileID, Narrow(StoragePath), std::this_thread::get_id()});
    // The event is stored first, so the callback finds it in events. The path it gets is a
    // reference into that vector, good only until another event is appended.
    if (onEnd) onEnd(FileID, events.back().path);
}

// The thread member is declared last and so starts last, when the stop flag and failure counter
// that Run uses already exist.
CFeeder::CFeeder(CVexmoraCtrl& ctrl, std::int32_t streamId, bool audio)
    : m_ctrl(ctrl), m_id(streamId), m_audio(audio), m_thread([this] { Run(); }) {}

CFeeder::~CFeeder() { Stop(); }

// Can be called repeatedly: after the first join the thread is no longer joinable, so the
// destructor's call does nothing more.
void CFeeder::Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void CFeeder::Run() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<BYTE> video(1200, 0x5A);
    // 320 one-byte samples at 8 kHz last 40 ms, the same as one video frame.
    std::vector<BYTE> audio(320, 0x7F);
    for (int n = 0; !m_stop.load(); ++n) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool key = n % 25 == 0;
        // An H.264 access unit in Annex B: start code and an IDR or non-IDR slice header byte.
        video[0] = 0;
        video[1] = 0;
        video[2] = 0;
        video[3] = 1;
        // The low five bits give the NAL unit type: 0x65 is 5 (IDR), 0x41 is 1 (non-IDR).
        video[4] = key ? 0x65 : 0x41;
        const auto vx = ExtraBytes(key ? 1u : 0u, ms);
        // Starts nonzero so that a video call which never sets the result counts as a failure.
        std::int32_t r = 99;
        m_ctrl.AddVideoFrame(m_id, video.data(), static_cast<std::int32_t>(video.size()), vx.data(), 16, &r);
        if (r != 0) m_failures.fetch_add(1);
        if (m_audio) {
            const auto ax = ExtraBytes(1, ms);
            m_ctrl.AddAudioFrame(m_id, audio.data(), static_cast<std::int32_t>(audio.size()), ax.data(), 16, &r);
            if (r != 0) m_failures.fetch_add(1);
        }
        // Waits for an absolute time, so delays do not add up: after n = 24 the target is 1000 ms
        // from the start, and a late round goes on without sleeping.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (n + 1)));
    }
}

bool PumpUntil(CVexmoraCtrl& ctrl, const std::function<bool()>& done, std::uint32_t boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        // The condition is tested again after each pump and before the clock, so success in the
        // last pump still counts.
        if (std::chrono::steady_clock::now() > end) return false;
        ctrl.PumpMessages(20);
    }
    return true;
}

std::string Probe(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return "";
#else
    // The path sits in single quotes for the shell, so it must not contain one itself.
    const std::string cmd =
        "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,nb_read_packets "
        "-of csv=p=0 '" +
        path + "' 2>/dev/null";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
        // A nonzero exit discards any partial output.
        if (pclose(f) != 0) return "";
    }
    return out;
#endif
}

std::string Narrow(BSTR b) { return vx::MultiByteFromBstr(b); }
vx::CBstr Wide(const std::string& text) { return vx::CBstr(vx::BstrFromMultiByte(text.c_str())); }

std::unique_ptr<CVexmoraCtrl> MakeControl() {
    auto ctrl = std::make_unique<CVexmoraCtrl>();
    // A fatal assertion cannot be used in a function that returns a value, so the control is
    // returned even when this check fails.
    EXPECT_EQ(ctrl->FinalConstruct(), S_OK);
    return ctrl;
}

void AddStream(CVexmoraCtrl& ctrl, std::int32_t id, bool video, bool audio) {
    std::int32_t r = 99;
    ctrl.BeginStream(id, &r);
    // A fatal failure leaves only AddStream; the calling test carries on unless it checks for it.
    ASSERT_EQ(r, 0);
    if (video) {
        const auto vp = VideoParamBytes();
        ctrl.SetVideoParam(id, vp.data(), static_cast<std::int32_t>(vp.size()), &r);
        ASSERT_EQ(r, 0);
    }
    if (audio) {
        const auto ap = AudioParamBytes();
        ctrl.SetAudioParam(id, ap.data(), static_cast<std::int32_t>(ap.size()), &r);
        ASSERT_EQ(r, 0);
    }
}

}  // namespace vx::test::ctrl

std::vector<std::int32_t> CVexmoraCtrlTestAccess::StreamIds(const CVexmoraCtrl& ctrl) {
    std::vector<std::int32_t> ids;
    const RECORD_STREAM_ENTRY* prev = nullptr;
    for (const RECORD_STREAM_ENTRY* p = ctrl.m_pStreamList; p != nullptr; p = p->pNext) {
        // The first entry must have a null back link, and each later one must point to the entry
        // just visited.
        EXPECT_EQ(p->pPrev, prev) << "back link of stream " << p->nStreamID;
        ids.push_back(p->nStreamID);
        prev = p;
    }
    return ids;
}

RECORD_STREAM_ENTRY* CVexmoraCtrlTestAccess::Entry(CVexmoraCtrl& ctrl, std::int32_t id) { return ctrl.FindStream(id); }
