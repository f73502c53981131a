// vexmora::Recorder over the control: each operation packs its arguments into the control's byte records,
// calls the control as a host of the automation interface would, and names the control's result code.
#include "vexmora/Recorder.h"

#include <limits>
#include <new>

#include "api/ParamRecords.h"
#include "control/EventProxy.h"
#include "control/ResultCodes.h"
#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"

namespace vexmora {

namespace {

using vx::api::kAudioParamSize;
using vx::api::kVideoParamSize;

// Frames and records reach the control with a 32-bit length, and never as a null pointer with a length.
bool FitsLength(ByteView bytes) {
    // A view of 2147483647 bytes passes and one byte more does not. An empty view passes whatever
    // its pointer is, so an empty frame still reaches the control.
    return bytes.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) &&
           (bytes.data() != nullptr || bytes.empty());
}

// Call this only after FitsLength has passed: a larger size would not survive the cast and could
// arrive as a negative length.
std::int32_t Length(ByteView bytes) { return static_cast<std::int32_t>(bytes.size()); }

// Hands the control's events to the host's callbacks, as text.
class CCallbackSink final : public IVexmoraCtrlEvents {
public:
    // The sink keeps its own copy of the callbacks, so the host's FileEvents object need not
    // outlive the constructor call.
    explicit CCallbackSink(FileEvents events) : m_events(std::move(events)) {}
    void ProcessBegin(std::int32_t FileID, BSTR StoragePath) override { Call(m_events.begin, FileID, StoragePath); }
    void ProcessEnd(std::int32_t FileID, BSTR StoragePath) override { Call(m_events.end, FileID, StoragePath); }

private:
    // Either callback may be left unset. Calling an empty std::function would throw, so the test
    // comes first, and the path is converted to text only when somebody takes it.
    static void Call(const FileCallback& callback, std::int32_t FileID, BSTR StoragePath) {
        if (callback) callback(FileID, vx::MultiByteFromBstr(StoragePath));
    }

    FileEvents m_events;
};

}  // namespace

// Holds the control behind a pointer, so moving a Recorder hands over the pointer while the
// control stays at its address. A moved-from Recorder has no Impl at all, which is why the code
// tests m_impl before using it.
class Recorder::Impl {
public:
    CVexmoraCtrl m_ctrl;
    // Also set back to false when the event sink could not be registered, so true means that both
    // steps of the constructor worked.
    bool m_started = false;  // FinalConstruct succeeded
};

// The texts are string literals, so the caller may keep the pointer and must not free it. The
// switch has no default label, which lets a compiler point out an enumerator that was added
// without a text.
const char* Text(Result result) noexcept {
    switch (result) {
        case Result::Ok: return "ok";
        case Result::NotStarted: return "the recorder is not started";
        case Result::InvalidArgument: return "an argument is empty, too short or too long";
        case Result::StreamExists: return "the stream is registered already";
        case Result::UnknownStream: return "the stream is not registered";
        case Result::StreamNotReady: return "the stream is not registered or has no parameters for this frame";
        case Result::NoVideoParams: return "the video parameters are not set";
        case Result::BadWidth: return "the picture width is below 40";
        case Result::BadHeight: return "the picture height is below 30";
        case Result::OutOfMemory: return "out of memory";
        case Result::StorageUnusable: return "the storage check failed (missing folder, or less than 200 MiB free)";
        case Result::NoTask: return "the recording could not be started (no task)";
        case Result::NoThread: return "the recording could not be started (no record thread)";
        case Result::TooManyRecordings: return "ten recordings are already busy on this stream";
        case Result::UnknownFile: return "no recording has this FileID";
        case Result::NoStoragePath: return "no storage folder given";
        case Result::StoragePathTooShort: return "the storage path is too short";
        case Result::StorageNotQueryable: return "the storage folder cannot be queried (missing?)";
        case Result::StorageFull: return "less than 200 MiB free";
        case Result::RecordingEnded: return "the recording has ended already";
        case Result::FrameTooLarge: return "the frame is larger than the recorder takes";
    }
    // Reached only by a value outside the cases above, such as an integer cast to Result.
    return "unknown result";
}

// Not an exact way back to the code the control gave. Several control codes share one Result, and
// one of them stands for all here: UnknownStream gives kBeginUnknownStream even when SetVideoParam
// derived it from kParamRefused, and OutOfMemory gives kParamNoMemory even when it came from
// BeginStream.
std::int32_t Code(Result result) noexcept {
    switch (result) {
        case Result::Ok: return vx::result::kOk;
        case Result::InvalidArgument: return vx::result::kFrameRefused;
        case Result::StreamExists: return vx::result::kStreamExists;
        case Result::UnknownStream: return vx::result::kBeginUnknownStream;
        case Result::UnknownFile: return vx::result::kUnknownFile;
        case Result::NoStoragePath: return vx::result::kStorageNoPath;
        case Result::StreamNotReady: return vx::result::kFrameNoStream;
        case Result::NoVideoParams: return vx::result::kBeginNoVideoParams;
        case Result::BadWidth: return vx::result::kParamBadWidth;
        case Result::StoragePathTooShort: return vx::result::kStoragePathTooShort;
        case Result::BadHeight: return vx::result::kParamBadHeight;
        case Result::StorageUnusable: return vx::result::kBeginStorageUnusable;
        case Result::StorageNotQueryable: return vx::result::kStorageNotQueryable;
        case Result::StorageFull: return vx::result::kStorageFull;
        case Result::OutOfMemory: return vx::result::kParamNoMemory;
        case Result::NoTask: return vx::result::kBeginNoTask;
        case Result::NoThread: return vx::result::kBeginNoThread;
        case Result::TooManyRecordings: return vx::result::kBeginTooManyRecordings;
        case Result::RecordingEnded: return vx::result::kExtendEnded;
        case Result::FrameTooLarge: return vx::result::kFrameTooLarge;
        case Result::NotStarted: break;
    }
    // NotStarted arises before the control is called, so it has no control code to return and
    // shares this value with unknown results.
    return -100;
}

Recorder::Recorder(FileEvents events) : Recorder(std::move(events), {}) {}

// A failed start is not thrown: it leaves m_started false, and the operations then answer
// NotStarted. The wakeup is handed over before FinalConstruct, so it is already in place while the
// control starts.
Recorder::Recorder(FileEvents events, std::function<void()> wakeup) : m_impl(std::make_unique<Impl>()) {
    m_impl->m_ctrl.SetPostedWakeup(std::move(wakeup));
    m_impl->m_started = m_impl->m_ctrl.FinalConstruct() == S_OK;
    if (!m_impl->m_started) return;
    std::uint32_t cookie = 0;
    // The cookie is not kept, because nothing here withdraws the sink again.
    if (m_impl->m_ctrl.Advise(std::make_shared<CCallbackSink>(std::move(events)), &cookie) != 0) {
        m_impl->m_started = false;  // the only failure is no memory for the first slots
    }
}

// m_impl is null after a move, and then there is no control to release. A control whose start
// failed is released as well, since m_started is not asked.
Recorder::~Recorder() {
    if (m_impl) m_impl->m_ctrl.FinalRelease();
}

Recorder::Recorder(Recorder&& other) noexcept = default;

// The old control must be released before the assignment destroys its Impl, because only the
// Recorder calls FinalRelease. Without the self test, moving a recorder onto itself would release
// its control and then go on using it.
Recorder& Recorder::operator=(Recorder&& other) noexcept {
    if (this != &other) {
        if (m_impl) m_impl->m_ctrl.FinalRelease();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

// The null test comes first, so the check also works on a moved-from recorder.
Recorder::operator bool() const noexcept { return m_impl && m_impl->m_started; }

Result Recorder::BeginStream(StreamId stream, std::int32_t preRecordSeconds) {
    if (!*this) return Result::NotStarted;
    // A negative time would leave the stream without a usable buffer, refused only later as an unknown stream.
    if (preRecordSeconds < 0) return Result::InvalidArgument;
    std::int32_t rc = 0;
    m_impl->m_ctrl.BeginStream(stream, &rc);
    // This code is picked out first because any other failure is reported as OutOfMemory.
    if (rc == vx::result::kStreamExists) return Result::StreamExists;
    if (rc != vx::result::kOk) return Result::OutOfMemory;
    // With 0 there is no second call, and the stream keeps the buffering BeginStream gave it. With
    // 5, BeginFile gets 5 as the pre-record time and 0 for both duration and file length.
    if (preRecordSeconds != 0) {
        // The control's pre-record mode of BeginFile: no folder, duration and file length 0.
        vx::CBstr none(vx::BstrFromMultiByte(""));
        std::int32_t unused = 0;
        m_impl->m_ctrl.BeginFile(stream, none.Get(), preRecordSeconds, 0, 0, &unused);
    }
    return Result::Ok;
}

Result Recorder::StopStream(StreamId stream) {
    if (!*this) return Result::NotStarted;
    std::int32_t rc = 0;
    m_impl->m_ctrl.StopStream(stream, &rc);
    return rc == vx::result::kOk ? Result::Ok : Result::UnknownStream;
}

// FitsRecord must pass before the record is built, as VideoParamRecord expects parameters that
// fit. This comes before the started check, so oversized parameters give InvalidArgument even on a
// recorder that is not started. The temporary record lives until the inner call has returned, so
// the view stays valid throughout.
Result Recorder::SetVideoParam(StreamId stream, const VideoParams& params) {
    if (!vx::api::FitsRecord(params)) return Result::InvalidArgument;
    return SetVideoParam(stream, ByteView(vx::api::VideoParamRecord(params)));
}

Result Recorder::SetAudioParam(StreamId stream, const AudioParams& params) {
    if (!vx::api::FitsRecord(params)) return Result::InvalidArgument;
    return SetAudioParam(stream, ByteView(vx::api::AudioParamRecord(params)));
}

Result Recorder::SetVideoParam(StreamId stream, ByteView record) {
    if (!*this) return Result::NotStarted;
    // Checked here, so that the control's kParamRefused means an unknown stream only.
    if (record.data() == nullptr || record.size() < kVideoParamSize || !FitsLength(record)) {
        return Result::InvalidArgument;
    }
    std::int32_t rc = 0;
    m_impl->m_ctrl.SetVideoParam(stream, record.data(), Length(record), &rc);
    // A control code not listed here comes out as OutOfMemory, so a new code needs its own case.
    switch (rc) {
        case vx::result::kOk: return Result::Ok;
        case vx::result::kParamRefused: return Result::UnknownStream;
        case vx::result::kParamBadWidth: return Result::BadWidth;
        case vx::result::kParamBadHeight: return Result::BadHeight;
        default: return Result::OutOfMemory;
    }
}

Result Recorder::SetAudioParam(StreamId stream, ByteView record) {
    if (!*this) return Result::NotStarted;
    // A record longer than the minimum is passed on with its full length.
    if (record.data() == nullptr || record.size() < kAudioParamSize || !FitsLength(record)) {
        return Result::InvalidArgument;
    }
    std::int32_t rc = 0;
    m_impl->m_ctrl.SetAudioParam(stream, record.data(), Length(record), &rc);
    switch (rc) {
        case vx::result::kOk: return Result::Ok;
        case vx::result::kParamRefused: return Result::UnknownStream;
        default: return Result::OutOfMemory;
    }
}

namespace {

// Shared by the video and audio paths, so both name the same control code alike.
Result FrameResult(std::int32_t rc) {
    switch (rc) {
        case vx::result::kOk: return Result::Ok;
        case vx::result::kFrameRefused: return Result::InvalidArgument;
        case vx::result::kFrameTooLarge: return Result::FrameTooLarge;
        default: return Result::StreamNotReady;  // no stream or ring of this kind
    }
}

}  // namespace

Result Recorder::AddVideoFrame(StreamId stream, ByteView frame, bool keyFrame, double timestampMs) {
    if (!*this) return Result::NotStarted;
    if (!FitsLength(frame)) return Result::InvalidArgument;
    // The extra record is a local array, lent to the control for the duration of the call.
    const auto extra = vx::api::FrameExtraRecord(keyFrame, timestampMs);
    std::int32_t rc = 0;
    m_impl->m_ctrl.AddVideoFrame(stream, frame.data(), Length(frame), extra.data(),
                                 static_cast<std::int32_t>(extra.size()), &rc);
    return FrameResult(rc);
}

Result Recorder::AddAudioFrame(StreamId stream, ByteView frame, bool keyFrame, double timestampMs) {
    if (!*this) return Result::NotStarted;
    if (!FitsLength(frame)) return Result::InvalidArgument;
    const auto extra = vx::api::FrameExtraRecord(keyFrame, timestampMs);
    std::int32_t rc = 0;
    m_impl->m_ctrl.AddAudioFrame(stream, frame.data(), Length(frame), extra.data(),
                                 static_cast<std::int32_t>(extra.size()), &rc);
    return FrameResult(rc);
}

// The id in the returned Recording is meaningful only with Result::Ok; every failure carries -1.
Recording Recorder::BeginFile(StreamId stream, const RecordingOptions& options) {
    if (!*this) return {Result::NotStarted, -1};
    vx::CBstr folder(vx::BstrFromMultiByte(options.folder.c_str()));
    if (folder.Get() == nullptr) return {Result::OutOfMemory, -1};
    // One variable brings back either the FileID or a negative result code. 0 is a valid id, hence
    // the test for >= 0 below, and the starting -1 counts as a failure if nothing is written.
    std::int32_t fileId = -1;
    m_impl->m_ctrl.BeginFileEx(stream, folder.Get(), options.preRecordSeconds, options.durationSeconds,
                               options.maxFileSeconds, options.streamType, &fileId);
    if (fileId >= 0) return {Result::Ok, fileId};
    switch (fileId) {
        case vx::result::kBeginUnknownStream: return {Result::UnknownStream, -1};
        case vx::result::kBeginNoVideoParams: return {Result::NoVideoParams, -1};
        case vx::result::kBeginStorageUnusable: return {Result::StorageUnusable, -1};
        case vx::result::kBeginNoTask: return {Result::NoTask, -1};
        case vx::result::kBeginNoThread: return {Result::NoThread, -1};
        case vx::result::kBeginTooManyRecordings: return {Result::TooManyRecordings, -1};
        // An unlisted negative code is reported as NoTask, never as a success.
        default: return {Result::NoTask, -1};
    }
}

Result Recorder::StopFile(FileId file) {
    if (!*this) return Result::NotStarted;
    std::int32_t rc = 0;
    m_impl->m_ctrl.StopFile(file, &rc);
    return rc == vx::result::kOk ? Result::Ok : Result::UnknownFile;
}

Result Recorder::ExtendFile(FileId file, std::int32_t seconds) {
    if (!*this) return Result::NotStarted;
    // The accepted range is 1 to 1000000 seconds, both ends included; 0 and negative values never
    // reach the control.
    if (seconds < 1 || seconds > 1000000) return Result::InvalidArgument;
    switch (m_impl->m_ctrl.ExtendFile(file, seconds)) {
        case vx::result::kOk: return Result::Ok;
        case vx::result::kExtendUnknownFile: return Result::UnknownFile;
        default: return Result::RecordingEnded;
    }
}

// Ok means the list was handed to the control. Its code is not passed on, so a caller who must
// know whether an id was known should use StopFile for that file.
Result Recorder::StopFiles(const std::vector<FileId>& files) {
    if (!*this) return Result::NotStarted;
    if (files.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return Result::InvalidArgument;
    }
    std::int32_t rc = 0;
    m_impl->m_ctrl.StopMultiFile(files.data(), static_cast<std::int32_t>(files.size()), &rc);
    return Result::Ok;
}

// False also covers a recorder that is not started, so it does not by itself prove that the id is
// unknown.
bool Recorder::FileExists(FileId file) {
    if (!*this) return false;
    std::int32_t rc = 0;
    m_impl->m_ctrl.ExistFileStatus(file, &rc);
    return rc == vx::result::kOk;
}

// As in StopWithoutWait, Ok says that the control was called; the code it returns is not reported.
Result Recorder::Stop() {
    if (!*this) return Result::NotStarted;
    std::int32_t rc = 0;
    m_impl->m_ctrl.Stop(&rc);
    return Result::Ok;
}

Result Recorder::StopWithoutWait() {
    if (!*this) return Result::NotStarted;
    std::int32_t rc = 0;
    m_impl->m_ctrl.StopWithOutWait(&rc);
    return Result::Ok;
}

Result Recorder::CheckStorage(const std::string& folder) {
    if (!*this) return Result::NotStarted;
    if (folder.empty()) return Result::NoStoragePath;  // a string is never the control's null path
    // The control takes this path as a plain char string, unlike the BSTR folder of BeginFile, so
    // no conversion can fail here.
    switch (m_impl->m_ctrl.CheckDiskFreeSpace(folder.c_str())) {
        case vx::result::kOk: return Result::Ok;
        case vx::result::kStorageNoPath: return Result::NoStoragePath;
        case vx::result::kStoragePathTooShort: return Result::StoragePathTooShort;
        case vx::result::kStorageNotQueryable: return Result::StorageNotQueryable;
        default: return Result::StorageFull;
    }
}

// The host's callbacks run inside this call, on the thread that makes it, so a host that never
// pumps does not get its file events. On a recorder that is not started it returns 0 at once
// without waiting for timeoutMs, so a loop must not rely on it for its pace.
int Recorder::PumpEvents(std::uint32_t timeoutMs) {
    if (!*this) return 0;
    return m_impl->m_ctrl.PumpMessages(timeoutMs);
}

}  // namespace vexmora
