// The result codes of the control's operations: the numbers the COM interface returns and hosts compare,
// so each keeps its value. 0 is success everywhere; a negative code means what its operation says here.
// BeginFileEx gives a FileID (0 or more) instead of kOk.
#pragma once

#include <cstdint>

namespace vx::result {

constexpr std::int32_t kOk = 0;

// BeginStream
constexpr std::int32_t kStreamExists = -1;
constexpr std::int32_t kStreamNoMemory = -2;

// SetVideoParam, SetAudioParam
constexpr std::int32_t kParamRefused = -1;    // unknown stream, short record, or a pre-record time without a ring
constexpr std::int32_t kParamBadWidth = -2;   // video: width below 40
constexpr std::int32_t kParamBadHeight = -3;  // video: height below 30
constexpr std::int32_t kParamNoMemory = -5;

// AddVideoFrame, AddAudioFrame
constexpr std::int32_t kFrameRefused = -1;   // no bytes, or no usable extra record
constexpr std::int32_t kFrameNoStream = -2;  // unknown stream, or none of its parameters of this kind yet
constexpr std::int32_t kFrameTooLarge = -3;  // above the stream's frame cap

// BeginFileEx (BeginFile)
constexpr std::int32_t kBeginUnknownStream = -1;
constexpr std::int32_t kBeginNoVideoParams = -2;
constexpr std::int32_t kBeginStorageUnusable = -3;  // the storage check failed, or the folder is too long
constexpr std::int32_t kBeginNoTask = -5;
constexpr std::int32_t kBeginNoThread = -6;
constexpr std::int32_t kBeginTooManyRecordings = -7;

// ExtendFile
constexpr std::int32_t kExtendUnknownFile = -1;
constexpr std::int32_t kExtendEnded = -2;  // the recording's run has ended (or the seconds are out of range)

// StopFile, ExistFileStatus, StopStream
constexpr std::int32_t kUnknownFile = -1;
constexpr std::int32_t kUnknownStream = -1;

// CheckDiskFreeSpace
constexpr std::int32_t kStorageNoPath = -1;
constexpr std::int32_t kStoragePathTooShort = -2;
constexpr std::int32_t kStorageNotQueryable = -3;  // cannot be queried or used as given, or no memory to look
constexpr std::int32_t kStorageFull = -4;          // less than kMinFreeMiB free

// The free space a folder must have for a recording to begin there.
constexpr std::uint32_t kMinFreeMiB = 200;
constexpr std::uint64_t kMinFreeBytes = static_cast<std::uint64_t>(kMinFreeMiB) * 1024 * 1024;

}  // namespace vx::result
