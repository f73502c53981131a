// vexmora/Recorder.h: the public interface of libvexmora, the Vexmora recorder for Linux hosts.
//
// A host registers each of its camera streams, hands over the stream's video (and audio) parameters, pushes
// every encoded frame as it arrives, and begins recordings: each starts a few seconds in the past from the
// stream's pre-record buffer and is written into AVI files of a given length in a storage folder. The host
// learns of every file through its file-begin and file-end callbacks.
//
// Threads. A Recorder belongs to the thread that constructed it (the owner's thread). Call every member on
// that thread, except AddVideoFrame and AddAudioFrame, which any thread may call, also while the owner's
// thread is inside another call. The callbacks run on the owner's thread only: inside PumpEvents for files
// that record threads begin and end, and inside StopFile, StopStream, Stop and the destructor for the files
// those calls cut short. A callback may call the Recorder again; it must not destroy it. An exception thrown
// by a callback is caught and dropped, so that it cannot end the recording.
//
// No member throws, except std::bad_alloc where it says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <vexmora/Export.h>   // VEXMORA_API
#include <vexmora/Version.h>  // VEXMORA_VERSION

namespace vexmora {

// The outcome of an operation. Text() names it in words for a message a person reads.
enum class Result : std::int32_t {
    Ok = 0,
    NotStarted,       // the recorder could not start (no memory or no event queue), or was moved from
    InvalidArgument,  // an empty or short buffer, or a value its record cannot hold
    StreamExists,     // BeginStream: the id is registered already
    UnknownStream,    // the id is not registered
    StreamNotReady,   // a frame for a stream that is not registered or has no parameters of its kind yet
    NoVideoParams,    // BeginFile: the stream has no video parameters yet
    BadWidth,         // SetVideoParam: width below 40
    BadHeight,        // SetVideoParam: height below 30
    OutOfMemory,
    StorageUnusable,      // BeginFile: the storage check failed (see CheckStorage for the reason)
    NoTask,               // BeginFile: the recording could not be created
    NoThread,             // BeginFile: the recording's thread could not be started
    TooManyRecordings,    // BeginFile: ten recordings are busy on this stream
    UnknownFile,          // no recording has this FileID
    NoStoragePath,        // CheckStorage: an empty folder name
    StoragePathTooShort,  // CheckStorage: the path is too short
    StorageNotQueryable,  // CheckStorage: the folder cannot be queried (missing?)
    StorageFull,          // CheckStorage: less than 200 MiB free
    RecordingEnded,       // ExtendFile: the recording has ended by itself already
    FrameTooLarge,        // AddVideoFrame/AddAudioFrame: above the frame cap (vexmora/Plan.h), refused uncopied
};

// "ok", "the stream is not registered", ...: a static text for every value; "unknown result" otherwise.
VEXMORA_API const char* Text(Result result) noexcept;
// The code the Windows control's interface returns for the same outcome (0, -1 an unknown stream, -3 a
// failed storage check, ...), for messages that read as a Windows host's do; -100 for NotStarted, which
// no call of the control gives.
VEXMORA_API std::int32_t Code(Result result) noexcept;

// The id of one recording, the same for every file of it: 0 or more.
using FileId = std::int32_t;
// The host's number for a stream: any value, unique among the registered streams.
using StreamId = std::int32_t;

// Read-only bytes: a pointer and a size, or any contiguous container of std::uint8_t (std::vector,
// std::array, std::basic_string<std::uint8_t>). It refers to the caller's bytes, which a call reads only while it runs.
class ByteView {
public:
    constexpr ByteView() noexcept = default;
    constexpr ByteView(const std::uint8_t* data, std::size_t size) noexcept : m_data(data), m_size(size) {}
    template <class Container,
              class = std::enable_if_t<std::is_convertible_v<decltype(std::data(std::declval<const Container&>())),
                                                             const std::uint8_t*>>>
    constexpr ByteView(const Container& bytes) noexcept  // implicit: a view, as std::span is
        : m_data(std::data(bytes)), m_size(std::size(bytes)) {}

    constexpr const std::uint8_t* data() const noexcept { return m_data; }
    constexpr std::size_t size() const noexcept { return m_size; }
    constexpr bool empty() const noexcept { return m_size == 0; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

struct VideoParams {
    std::string codec;                 // "H264", "H265" or "MP4V"; at most 255 characters
    std::int32_t width = 0;            // pixels, at least 40
    std::int32_t height = 0;           // pixels, at least 30
    std::int32_t frameRate = 0;        // frames per second
    std::int32_t bitRate = 0;          // bits per second
    std::vector<std::uint8_t> config;  // parameter sets in Annex B, or the VOL header: 1 to 256 bytes, written
                                       // in front of the first frame of every file; empty for none
};

struct AudioParams {
    std::string codec;            // "PCMU" (G.711 mu-law) or "MPEG4-GENERIC" (AAC, ADTS frames)
    std::int32_t sampleRate = 0;  // samples per second
    std::int32_t bitsPerSample = 0;
    std::int32_t channels = 0;
};

struct RecordingOptions {
    std::string folder;                 // storage folder; it must exist and have 200 MiB free
    std::int32_t preRecordSeconds = 0;  // the recording starts at a buffered key frame this long (+1 s) back
    std::int32_t durationSeconds = 0;   // total length of the recording
    std::int32_t maxFileSeconds = 0;    // longest file; the last one may run a tenth longer instead of
                                        // leaving a short remainder
    std::int32_t streamType = -1;       // number at the end of the file names: 1 or 2; others: by picture size
};

// What BeginFile started: result Ok and the recording's FileId, or the reason it did not start.
struct Recording {
    Result result = Result::NotStarted;
    FileId fileId = -1;
    explicit operator bool() const noexcept { return result == Result::Ok; }
};

// A file of a recording: begun (written under a temporary name) or ended (complete under its final name).
// path is the final path of the file.
using FileCallback = std::function<void(FileId fileId, const std::string& path)>;

struct FileEvents {
    FileCallback begin;  // may be empty
    FileCallback end;    // may be empty
};

// One recorder: its streams, their pre-record buffers and their recordings. Movable, not copyable.
class VEXMORA_API Recorder {
public:
    // Starts the recorder on this thread; throws std::bad_alloc without memory for it. Check the result with
    // operator bool (false when the event queue could not be created).
    explicit Recorder(FileEvents events = {});
    // The same, and wakeup runs on the thread that queues a file event for PumpEvents (a record thread), each
    // time, right after it is queued: a host whose owner's thread waits on more than the recorder (a queue
    // of its own, a poll loop) wakes that thread from it, which then calls PumpEvents(0). It must return at
    // once and must not call the Recorder; an exception from it is dropped. Empty: as without it.
    Recorder(FileEvents events, std::function<void()> wakeup);
    // Stop(), then the recorder goes: every file is closed and renamed, its end callback runs here.
    ~Recorder();
    Recorder(Recorder&& other) noexcept;
    Recorder& operator=(Recorder&& other) noexcept;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    explicit operator bool() const noexcept;

    // Registers a stream. preRecordSeconds (0 or more) sizes its pre-record buffers, which its first
    // parameters create: the longest preRecordSeconds of a recording of this stream.
    Result BeginStream(StreamId stream, std::int32_t preRecordSeconds = 0);
    // Stops the stream's recordings (end callback for each) and removes the stream.
    Result StopStream(StreamId stream);

    // The stream's parameters, before its frames; a later call replaces them for later recordings.
    Result SetVideoParam(StreamId stream, const VideoParams& params);
    Result SetAudioParam(StreamId stream, const AudioParams& params);
    // The same, as the fixed byte records of the COM interface (536 bytes of VIDEO_PARAM, 276 of
    // AUDIO_PARAM, little-endian), for hosts that have them already.
    Result SetVideoParam(StreamId stream, ByteView record);
    Result SetAudioParam(StreamId stream, ByteView record);

    // Any thread. One encoded frame (Annex B for H.264 / H.265) with its key-frame flag and its time stamp
    // in milliseconds; video and audio of a stream share one clock. The bytes are copied.
    Result AddVideoFrame(StreamId stream, ByteView frame, bool keyFrame, double timestampMs);
    Result AddAudioFrame(StreamId stream, ByteView frame, bool keyFrame, double timestampMs);

    // Begins a recording of the stream into options.folder.
    Recording BeginFile(StreamId stream, const RecordingOptions& options);
    // Stops the recording and forgets its FileId: its file is closed and renamed, and the end callback
    // runs for the file it wrote last, also when the recording had ended by itself.
    Result StopFile(FileId file);
    // The recording goes on until at least `seconds` from now (1 to 1000000), in more files of its longest
    // file length as needed; an end planned further ahead stays. A recording that has ended by itself
    // (RecordingEnded) is not begun again: begin a new one.
    Result ExtendFile(FileId file, std::int32_t seconds);
    // Asks the recordings to stop and waits up to about 10 s for them; no callback, the FileIds stay known.
    Result StopFiles(const std::vector<FileId>& files);
    // True from BeginFile until StopFile, StopStream or Stop, also after the recording has ended by itself.
    bool FileExists(FileId file);
    // Stops every recording (end callbacks) and removes every stream.
    Result Stop();
    // Asks every recording to stop and returns at once; no callback, the FileIds stay known.
    Result StopWithoutWait();

    // Whether a folder can take a recording now: Ok, or the reason it cannot. Any thread.
    Result CheckStorage(const std::string& folder);

    // Runs the callbacks of the files begun and ended since the last call, waiting up to timeoutMs for the
    // first when none is waiting. Returns how many ran. Call it often (a host's loop, every few 10 ms), or
    // whenever the constructor's wakeup has run.
    int PumpEvents(std::uint32_t timeoutMs = 0);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vexmora
