// The AVI file writer of one recording: it begins a file (temporary name, header block, begin notice),
// adds video and audio chunks through a memory write buffer and a collected index, flushes what is pending
// on time, and ends the file (padding, idx1, final header, sync, rename, end notice).
//
// Threads. The owner loads it (Load, SetStorageBase, SetVolData, SetHost) while no file is being written;
// the owner's record thread calls Begin, the Add* methods, FlushIfDue and End. The names, State and
// Format may be read from any thread. The writer's lock (FileLock) is held by every file step across the
// file I/O; the names have their own lock, never held across I/O.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/Types.h"
#include "platform/UniqueFile.h"
#include "record/AviFileNames.h"
#include "record/AviHeader.h"
#include "record/AviIndex.h"
#include "record/Codec.h"
#include "record/FrameSlots.h"
#include "record/IRecordHost.h"
#include "record/MemFile.h"

// What a file declares of its streams, and the stream type its name is numbered by.
struct AviFileFormat {
    VideoCodec videoType = VideoCodec::kMpeg4;
    AudioCodec audioType = AudioCodec::kG711;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitrate = 0;
    std::int32_t framerate = 0;
    std::int32_t audioSamplerate = 0;
    std::int32_t audioBits = 0;
    std::int32_t audioChannels = 0;
    std::int32_t streamType = -1;  // the caller's StreamType, -1 = none
};

class CAviFileWriter {
public:
    // What the writer holds of its current file; all of it starts again (= {}) with each file.
    struct FileState {
        bool withAudio = false;  // the file has an audio stream (its header block is the AV one)
        std::int32_t videoframes = 0;
        std::int32_t videolen = 0;  // bytes of the video chunks in the movi list, heads and pads counted
        std::int32_t audioframes = 0;
        std::int32_t audiolen = 0;
        std::int32_t reclen = 0;      // the movi list's data, padded to a whole word, once the index is written
        bool idx1Written = false;     // the file received its idx1 chunk
        bool full = false;            // the next frame would overflow the file
        bool gotKeyFrame = false;     // the file holds its first key frame
        std::uint32_t beginTick = 0;  // the file's clock, for the measured frame rate
        std::uint32_t endTick = 0;
        std::uint32_t pendingTick = 0;  // when the oldest pending chunk came into the buffer
        double pendingTs = 0.0;         // time stamp of the oldest pending frame,
        bool pendingTsKnown = false;    //   when one was noted since the last flush
        double firstVideoTs = 0.0;      // stamps of the file's first and last written video frames
        double lastVideoTs = 0.0;
        std::int32_t tsFrames = 0;       // video frames of the file with a noted stamp
        std::int64_t audioPayload = 0;   // audio data bytes, chunk heads and pads not
        std::int32_t emptyFrames = 0;    // empty video chunks (skipped slots)
        std::uint32_t largestVideo = 0;  // data bytes of the largest chunk of each stream
        std::uint32_t largestAudio = 0;
        int firstError = 0;  // the first failed step of the file (see End), 0 = none
    };
    // A copy of the file's state and of what the writer holds for it, taken under the lock.
    struct Snapshot : FileState {
        std::int32_t idx1_entry_count = 0;  // collected index entries
        std::int32_t idx1_size = 0;         // 16 per collected entry
        bool fileOpen = false;              // the temporary file is open
        bool indexHead = false;             // the collected index list has a first node
        bool indexTail = false;             //   and a last one
        bool avHeader = false;              // the header block of an audio-and-video file is held
    };

    // running: the owner's run flag (a file's end is announced only while it is 1); fileId: the FileID the
    // notices carry. Both belong to the owner and outlive the writer. Traces name traceObject (the writer
    // itself when null).
    CAviFileWriter(const std::atomic<std::int32_t>& running, const std::atomic<std::int32_t>& fileId,
                   const void* traceObject = nullptr);
    ~CAviFileWriter();
    CAviFileWriter(const CAviFileWriter&) = delete;
    CAviFileWriter& operator=(const CAviFileWriter&) = delete;

    // No file being written. Takes the format, gives up whatever a former run left (file, index, headers,
    // names, codec configuration) and starts every counter again.
    void Load(const AviFileFormat& format);
    void SetHost(std::shared_ptr<CRecordHostLink> host) { m_host = std::move(host); }
    // No file being written. Paths of 256 characters or more are refused.
    void SetStorageBase(const char* path) { m_names.SetStorageBase(path); }
    // No file being written. 1 = copied (cut to 256 bytes); -1 = nothing.
    int SetVolData(const BYTE* data, int length);
    // The owner's teardown, under the lock and with its traces: the open file closed, headers, index and
    // buffer freed.
    void Close();

    // ---- the file steps (one thread) ----
    // Begins a file (with an audio stream when withAudio). 0, or -1 when no file could be begun.
    int Begin(bool withAudio);
    // One video frame (key: a key frame). 0; -1 dropped (before the first key frame, or bad arguments);
    // -3 / -6 the file is lost (first / later frame); -4 / -7 / -8 written without an index entry (first,
    // later key, other frame); -9 the file is full (nothing written).
    int AddVideo(int key, const BYTE* data, int length);
    // AddVideo for a frame with its time stamp, after the empty chunks of the frame slots it skips (see
    // CFrameSlots; none when fill is false); notes the stamp when the frame was written. Once the stamps
    // have held still or gone back (frames in decode order), no slot is ever filled again: such stamps do
    // not say where a frame lies.
    int AddVideoAt(int key, const BYTE* data, int length, double ts, bool fill = true);
    // Whether a frame with this stamp, written next, would be preceded by empty chunks.
    bool VideoFrameWouldFill(double ts);
    // One audio frame. 0; -1 dropped (before the file's first video frame, or bad arguments); -2 the file
    // is lost; -3 written without an index entry; -9 the file is full.
    int AddAudio(const BYTE* data, int length);
    // After every read step (ts: the time stamp of the frame just written, or null): the pending chunks go
    // to the file once they have waited half a second or span half a second of the stream.
    void FlushIfDue(const double* ts);
    // Writes the padding and the index; -1 when no idx1 chunk was written (the entries are kept when it
    // was only the memory for it). End does this; alone it shows a failed index.
    int WriteIndex();
    // Ends the file: pending chunks, index, final header, sync, close, rename, end notice. Every step that
    // the file still allows is made; the result is the file's first error (0 when there was none): a
    // failed write into the file or its memory buffer (the file is given up there), sync (the data's or,
    // after the rename, the folder's), close or rename. A file without an index for want of memory is
    // whole and ends with 0.
    int End();
    static constexpr int kWriteFailed = -1;
    static constexpr int kSyncFailed = -2;
    static constexpr int kCloseFailed = -3;
    static constexpr int kRenameFailed = -4;
    // The recording is over (after its last End): the storage folder its files went into is let go.
    void EndRecording() { m_names.ReleaseFolder(); }

    // ---- what the owner and tests see (any thread) ----
    // The current file holds a video frame.
    bool HasVideo() {
        vx::CAutoLock lock(m_cs);
        return m_file.videoframes > 0;
    }
    // The next frame would overflow the current file.
    bool Full() {
        vx::CAutoLock lock(m_cs);
        return m_file.full;
    }
    Snapshot State() const;
    const AviFileFormat& Format() const { return m_format; }
    std::int32_t CodecConfigLength() const { return m_vol_len; }
    const BYTE* CodecConfigBuffer() const { return m_vol; }  // 256 bytes; past the length: earlier loads
    std::string GetFileName() const { return m_names.FileName(); }
    std::string GetStorageBase() const { return m_names.StorageBase(); }
    std::string GetFilePath() const { return m_names.FilePath(); }
    // The lock every file step holds: whoever takes it waits for a file step in progress.
    vx::CCriticalSection& FileLock() { return m_cs; }

    // Test seams. The next file write first sleeps ms milliseconds, inside the step and under the lock, as
    // a hung disk would.
    void SetWriteHangForTesting(std::uint32_t ms) { m_write_hang_ms.store(ms); }
    // Largest file length written before the file is full (default: the largest that keeps every 32-bit
    // size and int counter of the file true).
    void SetFileSizeLimitForTesting(std::uint32_t bytes) { m_file_size_limit.store(bytes); }

    // The memory write buffer's first room, and the pending chunk bytes that go to the file in one piece:
    // chunks are written out before they would make the buffer grow.
    static constexpr std::uint32_t kChunkBufferBytes = 0x200000;

private:
    int InitAVIHeader();
    void PutAacConfig();
    bool AddIndexEntry(std::uint32_t ckid, std::uint32_t flags, std::uint32_t length);
    int UpdateAVIHeader();
    int WriteAVIHeader();
    void NoteVideoTime(double ts);
    void StallIfAskedForTesting();
    bool FrameWouldOverflow(std::int64_t chunkBytes) const;
    bool AppendChunk(const char* fcc, const BYTE* vol, std::int32_t volLen, const BYTE* data, std::int32_t length);
    void FlushMemFile(bool traceShortWrite);
    void NoteError(int error);
    void SyncCloseAndRename();
    bool WriteToFile(const void* data, std::size_t size);
    void CloseRecordFile();
    void PostProcess(std::int32_t type, const std::string& path, const char* allocFailText);
    std::uint32_t HeaderBlockSize() const;
    std::uint8_t* HeaderBytes();  // the current file's header block, null when there is none

    const std::atomic<std::int32_t>& m_running;
    const std::atomic<std::int32_t>& m_file_id;
    const void* m_trace;                      // the object the traces name
    std::shared_ptr<CRecordHostLink> m_host;  // where the notices go
    AviFileFormat m_format;
    BYTE m_vol[256] = {};  // codec configuration written before each file's first frame
    std::int32_t m_vol_len = 0;
    std::array<std::uint8_t, 2> m_aac_config{};  // AAC: the AudioSpecificConfig the stream's ADTS headers said,
    bool m_aac_config_known = false;             //   once a frame had one (else the one of the parameters)

    mutable vx::CCriticalSection m_cs;  // everything below but the names (recursive)
    FileState m_file;
    std::unique_ptr<AVI_FILE_HEADER_AV> m_pAVIHeader;          // header of an audio-and-video file
    std::unique_ptr<AVI_FILE_HEADER_VIDEO> m_pAVIHeaderVideo;  // header of a video-only file
    CAviIndex m_index;                                         // the collected index of the current file
    vx::CUniqueFile m_record_fp;                               // the open temporary file
    vx::CFileHandle m_writer_lock;                             // a second handle of that file; holds its writer lock
    CxMemFile m_memfile;                                       // frame chunks collect here before they go to the file
    CFrameSlots m_slots;                                       // the current file's frame grid
    bool m_unordered_stamps = false;                           // video stamps held still or went back (whole recording)
    CAviFileNames m_names;

    std::atomic<std::uint32_t> m_write_hang_ms{0};
    std::atomic<std::uint32_t> m_file_size_limit{0x7FFFFFFFu};
};
