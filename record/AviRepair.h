// Repair of the temporary AVI files a recording leaves behind when its process dies inside a file.
//
// Such a file ("<name>.avi.tmp") holds the header block (whole: it is written in one piece when the file
// begins), the frame chunks that reached the disk, possibly the cut-off head of one more chunk, and no idx1
// index. Repairing it keeps every whole chunk, cuts the file after the last one, pads the movi data with 0xFF
// to a multiple of 4, rewrites the header block's counts and sizes, appends the idx1 index, syncs the file,
// renames it to its final name and syncs the folder. Key frames are recognised from the video data (the
// chunk does not store the host's flag): H.264 IDR, H.265 IRAP and MPEG-4 I-VOP pictures; a file's first
// video chunk is always one. Files with a pad byte after each odd chunk and older files without are both
// read, and each keeps its kind.
//
// Damage inside the chunks (a destroyed chunk head, a block of garbage or zeros) does not end the repair:
// the walk finds its way again at the next chunk head of this recorder with a plausible length followed by
// another head or the end, keeps every whole chunk from there on, and marks the damaged bytes as a JUNK chunk
// so that every offset stays true. The file is read through a window and its index written in pieces: the
// memory a repair takes does not grow with the file.
//
// A file with no chunk at all (the recorder was killed before its first frames reached the disk) holds
// nothing to keep: it is removed, since under a final name it would pass for a recording.
//
// Only the two header layouts this recorder writes are recognised. A finished file (no ".tmp" suffix, or a
// valid idx1 behind the chunks) is never modified. A repair that is itself interrupted leaves a file the
// next repair still recognises: the header is rewritten before the index is appended.
//
// Safe in folders that others can write: each file is opened once, without following a link, only when it
// is a regular file with one name and owned by the caller; everything is done through that one handle, and
// the rename happens within the folder only while the name still is that file. A file whose writer holds
// its advisory lock (a live recording, in any process or namespace) is left alone.
//
// Any thread; the functions share no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {
class CFolder;
}

enum class RepairStatus {
    kRepaired,       // cut, indexed, header rewritten and renamed to finalPath
    kRenamed,        // already complete under its temporary name (index and header final): only renamed
    kRemoved,        // held no chunk at all: removed
    kComplete,       // has a valid idx1 but an unfinished header: left untouched
    kNotTemporary,   // the name does not end in ".tmp": left untouched
    kTargetExists,   // a file with the final name exists: left untouched
    kNotRecognized,  // too short for a header block, or not one of our two layouts: left untouched
    kInUse,          // a recording holds its writer lock: left untouched
    kLink,           // a symbolic link: never followed, left untouched
    kRefused,        // not a plain file of the caller (hard link, another owner, not a regular file): untouched
    kIoError,        // a read, cut, write or rename failed (message says which); the file may be half done
};

struct RepairResult {
    RepairStatus status = RepairStatus::kIoError;
    std::string tmpPath;            // the file asked about
    std::string finalPath;          // tmpPath without ".tmp" (empty for kNotTemporary)
    std::uint32_t videoChunks = 0;  // chunks kept (for kRenamed / kComplete: found)
    std::uint32_t audioChunks = 0;
    std::uint32_t keyFrames = 0;     // video chunks indexed as key frames
    std::uint64_t keptBytes = 0;     // movi data kept: the chunks with their heads and pad bytes, no 0xFF padding
    std::uint64_t droppedBytes = 0;  // damaged bytes and bytes behind the last whole chunk that were cut off
    std::uint64_t readBytes = 0;     // read from the file, every pass together (a few times its length at most)
    std::string message;             // one line for the operator

    bool Changed() const {
        return status == RepairStatus::kRepaired || status == RepairStatus::kRenamed ||
               status == RepairStatus::kRemoved;
    }
};

// The short name of a status ("repaired", "renamed", "complete", ...).
const char* RepairStatusText(RepairStatus status);

// Whether a video chunk's data starts a key picture, judged by the first picture it carries: an IDR slice
// for "H264", an IRAP slice (NAL types 16 to 23) for "H265", an I-VOP for "XVID" (MPEG-4 Part 2). Annex B
// start codes are looked for in the first n bytes; any other fourcc gives false.
bool IsKeyFrameData(std::uint32_t fccHandler, const std::uint8_t* data, std::size_t n);

// Test seam: the places between the steps of a repair, where a test changes the folder under it.
enum class RepairStep { kOpened, kWalked, kCut, kBeforeRename };
struct RepairSteps {
    std::function<void(RepairStep)> m_between;
};

// Repairs the temporary file name in folder (see above). Never throws: even running out of memory gives
// kIoError.
RepairResult RepairAviFileIn(const vx::CFolder& folder, const std::string& name, const RepairSteps* steps = nullptr);

// The same for a path: the file is looked for in the folder the path names.
RepairResult RepairAviFile(const std::string& tmpPath, const RepairSteps* steps = nullptr);

// Repairs every "*.avi.tmp" entry directly in folder, in name order (links are reported, never followed);
// other files are not looked at. listError (when given) is empty, or says why the folder could not be
// listed or the listing stopped; the files listed until then are still repaired. Never throws.
std::vector<RepairResult> RepairAviFolder(const std::string& folder, std::string* listError = nullptr);
