#include "test_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "trace/debug_util.h"

namespace ctrltest {

std::vector<BYTE> VideoParamBytes(std::int32_t width, std::int32_t height, std::int32_t volLen, const char* codec,
                                  std::int32_t framerate) {
    std::vector<BYTE> b(VIDEO_PARAM::kSize, 0);
    std::memcpy(b.data(), codec, std::strlen(codec));
    vx::PutLE32(&b[256], static_cast<std::uint32_t>(width));
    vx::PutLE32(&b[260], static_cast<std::uint32_t>(height));
    vx::PutLE32(&b[268], static_cast<std::uint32_t>(framerate));
    vx::PutLE32(&b[272], 1000000);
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
    std::vector<BYTE> b(16, 0);
    vx::PutLE32(&b[0], keyFrame);
    vx::PutLEDouble(&b[8], timestampMs);
    return b;
}

CTraceRecorder::CTraceRecorder() { DebugSetCaptureForTesting(&CTraceRecorder::Capture, this); }
CTraceRecorder::~CTraceRecorder() { DebugSetCaptureForTesting(nullptr, nullptr); }

void CTraceRecorder::Capture(void* context, const char*, const void*, const char* message) {
    auto* self = static_cast<CTraceRecorder*>(context);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_messages.emplace_back(message);
}

std::vector<std::string> CTraceRecorder::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool CTraceRecorder::Contains(const std::string& message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end();
}

void CTraceRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

void CRecordingSink::ProcessBegin(std::int32_t FileID, BSTR StoragePath) {
    events.push_back({Event::Begin, FileID, Narrow(StoragePath), std::this_thread::get_id()});
}

void CRecordingSink::ProcessEnd(std::int32_t FileID, BSTR StoragePath) {
    events.push_back({Event::End, FileID, Narrow(StoragePath), std::this_thread::get_id()});
    if (onEnd) onEnd(FileID, events.back().path);
}

std::string Narrow(BSTR b) { return vx::MultiByteFromBstr(b); }
vx::CBstr Wide(const std::string& text) { return vx::CBstr(vx::BstrFromMultiByte(text.c_str())); }

std::unique_ptr<CVexmoraCtrl> MakeControl() {
    auto ctrl = std::make_unique<CVexmoraCtrl>();
    EXPECT_EQ(ctrl->FinalConstruct(), S_OK);
    return ctrl;
}

void AddStream(CVexmoraCtrl& ctrl, std::int32_t id, bool video, bool audio) {
    std::int32_t r = 99;
    ctrl.BeginStream(id, &r);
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

}  // namespace ctrltest

std::vector<std::int32_t> CVexmoraCtrlTestAccess::StreamIds(const CVexmoraCtrl& ctrl) {
    std::vector<std::int32_t> ids;
    const RECORD_STREAM_ENTRY* prev = nullptr;
    for (const RECORD_STREAM_ENTRY* p = ctrl.m_pStreamList; p != nullptr; p = p->pNext) {
        EXPECT_EQ(p->pPrev, prev) << "back link of stream " << p->nStreamID;
        ids.push_back(p->nStreamID);
        prev = p;
    }
    return ids;
}

RECORD_STREAM_ENTRY* CVexmoraCtrlTestAccess::Entry(CVexmoraCtrl& ctrl, std::int32_t id) {
    return ctrl.FindStream(id);
}
