// Repair of the temporary AVI files a recording leaves behind when its process dies inside a file.
//
// Such a file ("<name>.avi.tmp") holds the header block as first written (zero movi size, initial lengths),
// the frame chunks that reached the disk, possibly the cut-off head of one more chunk, and no idx1 index.
// Repairing it keeps every whole chunk, cuts the file after the last one, pads the movi data with 0xFF to a
// multiple of 4, rewrites the header block's counts and sizes, appends the idx1 index and renames the file
// to its final name. Key frames are recognised from the video data (the chunk does not store the host's
// flag): H.264 IDR, H.265 IRAP and MPEG-4 I-VOP pictures; a file's first video chunk is always one.
// Files with a pad byte after each odd chunk and older files without are both read, and each keeps its kind.
//
// Only the two header layouts this recorder writes are recognised. A finished file (no ".tmp" suffix, or a
// valid idx1 behind the chunks) is never modified. A repair that is itself interrupted leaves a file the
// next repair still recognises: the header is rewritten before the index is appended.
//
// Never run it on a folder a live recording writes into: an open temporary file looks exactly like a
// crashed one.
//
// Any thread; the functions share no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class RepairStatus {
    kRepaired,       // cut, indexed, header rewritten and renamed to finalPath
    kRenamed,        // already complete under its temporary name (index and header final): only renamed
    kComplete,       // has a valid idx1 but an unfinished header: left untouched
    kNotTemporary,   // the name does not end in ".tmp": left untouched
    kTargetExists,   // a file with the final name exists: left untouched
    kNotRecognized,  // too short for a header block, or not one of our two layouts: left untouched
    kIoError,        // a read, cut, write or rename failed (message says which); the file may be half done
};

struct RepairResult {
    RepairStatus status = RepairStatus::kIoError;
    std::string tmpPath;    // the file asked about
    std::string finalPath;  // tmpPath without ".tmp" (empty for kNotTemporary)
    std::uint32_t videoChunks = 0;  // chunks kept (for kRenamed / kComplete: found)
    std::uint32_t audioChunks = 0;
    std::uint32_t keyFrames = 0;    // video chunks indexed as key frames
    std::uint64_t keptBytes = 0;    // movi data kept: the chunks with their heads and pad bytes, no 0xFF padding
    std::uint64_t droppedBytes = 0; // bytes behind the last whole chunk that were cut off
    std::string message;            // one line for the operator

    bool Changed() const { return status == RepairStatus::kRepaired || status == RepairStatus::kRenamed; }
};

// The short name of a status ("repaired", "renamed", "complete", ...).
const char* RepairStatusText(RepairStatus status);

// Whether a video chunk's data starts a key picture, judged by the first picture it carries: an IDR slice
// for "H264", an IRAP slice (NAL types 16 to 23) for "H265", an I-VOP for "XVID" (MPEG-4 Part 2). Annex B
// start codes are looked for in the first n bytes; any other fourcc gives false.
bool IsKeyFrameData(std::uint32_t fccHandler, const std::uint8_t* data, std::size_t n);

// Repairs one temporary file (see above). Never throws: even running out of memory gives kIoError.
RepairResult RepairAviFile(const std::string& tmpPath);

// Repairs every "*.avi.tmp" file directly in folder, in name order; other files are not looked at.
// listError (when given) is empty, or says why the folder could not be listed or the listing stopped;
// the files listed until then are still repaired. Never throws.
std::vector<RepairResult> RepairAviFolder(const std::string& folder, std::string* listError = nullptr);
