// RepairAviFile and RepairAviFolder: finishing the temporary file of a recording whose process died.
#include "record/AviRepair.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Durable.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Storage.h"
#include "record/AviHeader.h"
#include "record/AviWalk.h"
#include "record/StartCode.h"

namespace {

using namespace vx::avi::walk;

// What the index is written from: the repair's memory does not grow with the file.
constexpr std::size_t kIndexBufferEntries = 4096;
// Damaged places remembered between the two passes; more end the movi data at the next one.
constexpr std::size_t kMaxDamagedPlaces = 65536;
// A file holding no chunk at all but at most this much behind its header is what a recorder killed before
// its first frames reached the disk leaves (the header, then at most a cut first piece of the write buffer).
constexpr std::uint64_t kHeaderOnlySlack = 0x200000 + 0x10000;

// Whether the idx1 chunk at w.indexAt names exactly the chunks found and ends the file.
bool IndexMatches(const vx::CFileHandle& file, CWindowReader& in, const Layout& layout, std::uint32_t fccHandler,
                  const Walk& w) {
    std::uint32_t size = 0;
    if (w.indexAt == 0 || !in.U32(w.indexAt + 4, &size) || size != 16ull * w.Entries() ||
        w.indexAt + 8 + size != in.End()) {
        return false;
    }
    // A second reader for the entries, so that the walk's window stays where it is.
    CWindowReader entries(file, in.End(), kWindowBytes, in.ReadCount());
    std::uint64_t at = w.indexAt + 8;
    bool same = true;
    WalkFile(in, layout, fccHandler, [&](const Piece& p) {
        if (p.kind != Piece::kChunk || p.id == kFccJunk || !same) return true;
        const AVI_IDX1_ENTRY e = EntryOf(p, layout);
        const std::uint8_t* b = nullptr;
        // The stored flags are the host's and may differ from what the data suggests.
        same = entries.At(at, 16, &b) == 16 && vx::GetLE32(b) == e.ckid && vx::GetLE32(b + 8) == e.dwChunkOffset &&
               vx::GetLE32(b + 12) == e.dwChunkLength;
        at += 16;
        return true;
    });
    return same && !entries.Failed();
}

// Whether the header block already says what a finished file of these chunks says.
bool HeaderIsFinal(const std::uint8_t* h, const Layout& layout, const Walk& w) {
    const std::uint64_t movi = w.moviEnd - layout.blockSize;
    const std::uint64_t reclen = movi + PaddingFor(movi);
    const std::uint64_t length = layout.blockSize + reclen + 8 + 16ull * w.Entries();
    return vx::GetLE32(h + layout.moviSizeAt) == reclen + 4 && vx::GetLE32(h + vx::avi::kRiffSize) == length - 8 &&
           vx::GetLE32(h + vx::avi::kAvihTotalFrames) == w.videoChunks &&
           vx::GetLE32(h + vx::avi::kVideoStrhLength) == w.videoChunks &&
           (!layout.audio ||
            vx::GetLE32(h + vx::avi::kAudioStrhLength) == vx::avi::AudioStreamLength(h, w.audioChunks, w.audioBytes));
}

// The counts and sizes the writer puts in when a file ends, and AAC's byte rate from the frames kept; the
// frame rate stays as configured, since the file keeps no time stamps to measure it by.
void FinishHeader(std::uint8_t* h, const Layout& layout, const Walk& w) {
    const std::uint64_t movi = w.moviEnd - layout.blockSize;
    vx::avi::FileTotals totals;
    totals.videoFrames = w.videoChunks;
    totals.audioFrames = w.audioChunks;
    totals.audioBytes = w.audioBytes;
    totals.moviBytes = static_cast<std::uint32_t>(movi + PaddingFor(movi));
    totals.idx1Bytes = w.Entries() == 0 ? 0 : 8 + 16 * w.Entries();
    totals.largestVideo = w.largestVideo;
    totals.largestAudio = w.largestAudio;
    vx::avi::FinishBlock(h, layout.audio, totals);
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

RepairResult Finish(RepairResult r, RepairStatus status, const std::string& message) {
    r.status = status;
    r.message = message;
    return r;
}

std::string CountText(const RepairResult& r) {
    return std::to_string(r.videoChunks) + " video chunks (" + std::to_string(r.keyFrames) + " key frames), " +
           std::to_string(r.audioChunks) + " audio chunks, " + std::to_string(r.keptBytes) + " bytes of chunks";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == vx::kPathSeparator || folder.back() == '/') return folder + name;
    return folder + vx::kPathSeparator + name;
}

// Writes the padding and the index of the chunks the walk finds, behind them, and marks each damaged place
// as a JUNK chunk; the index goes out in pieces, so that no list of entries is ever held.
bool WriteTail(const vx::CFileHandle& file, CWindowReader& in, const Layout& layout, std::uint32_t fccHandler,
               const Walk& expected, const std::vector<Damaged>& damaged, Walk* got) {
    const std::uint64_t movi = expected.moviEnd - layout.blockSize;
    std::uint64_t at = expected.moviEnd;
    bool ok = true;
    std::vector<std::uint8_t> out;
    out.reserve(8 + 16 * kIndexBufferEntries);
    out.assign(PaddingFor(movi), 0xFF);
    if (expected.Entries() > 0) {
        out.resize(out.size() + 8);
        vx::PutLE32(&out[out.size() - 8], kFccIdx1);
        vx::PutLE32(&out[out.size() - 4], 16 * expected.Entries());
    }
    auto flush = [&] {
        ok = ok && vx::FileWriteAt(file, at, out.data(), out.size());
        at += out.size();
        out.clear();
    };
    *got = ReplayWalk(in, layout, fccHandler, expected, damaged, [&](const Piece& p) {
        if (!ok) return;
        if (p.kind == Piece::kDamage) {
            std::uint8_t head[8];
            vx::PutLE32(head, kFccJunk);
            vx::PutLE32(head + 4, static_cast<std::uint32_t>(p.span - 8));
            ok = vx::FileWriteAt(file, p.at, head, sizeof head);
            return;
        }
        if (p.id == kFccJunk) return;
        out.resize(out.size() + 16);
        EntryOf(p, layout).WriteTo(&out[out.size() - 16]);
        if (out.size() >= 16 * kIndexBufferEntries) flush();
    });
    flush();
    return ok && !in.Failed();
}

bool SameWalk(const Walk& a, const Walk& b) {
    return a.videoChunks == b.videoChunks && a.audioChunks == b.audioChunks && a.keyFrames == b.keyFrames &&
           a.damaged == b.damaged && a.audioBytes == b.audioBytes && a.moviEnd == b.moviEnd;
}

const char* OpenRefusal(vx::FsOpenResult result) {
    switch (result) {
        case vx::FsOpenResult::kLink: return "a symbolic link: never followed; skipped";
        case vx::FsOpenResult::kNotPlainFile:
            return "not a plain file (a folder, a device, or a file with more than one name); skipped";
        case vx::FsOpenResult::kForeignOwner: return "owned by another user; skipped";
        case vx::FsOpenResult::kInUse: return "a writer has it open; left untouched";
        default: return "cannot open the file";
    }
}

// One repair in progress: the file through its one handle, what was read of it, and the result so far.
struct CRepairJob {
    const vx::CFolder& folder;
    const std::string& name;
    const RepairSteps* steps;
    RepairResult r;
    std::string finalName;
    vx::CFileHandle file;
    std::uint64_t fileLength = 0;
    std::vector<std::uint8_t> header;
    Layout layout;
    std::uint32_t fccHandler = 0;
    std::vector<Damaged> damaged;
    Walk walk;

    void Step(RepairStep s) const {
        if (steps != nullptr && steps->m_between) steps->m_between(s);
    }
    // Ends the repair with this status; false, for the caller to return.
    bool Stop(RepairStatus status, const std::string& message) {
        r = Finish(r, status, message);
        return false;
    }
};

// Opens the file for the repair: a temporary file, a plain file of the caller, no recording's, its final
// name free. false when the repair ends here.
bool OpenForRepair(CRepairJob& j) {
    j.r.tmpPath = JoinPath(j.folder.Path(), j.name);
    if (!EndsWith(j.name, ".tmp") || j.name.size() <= 4) {
        return j.Stop(RepairStatus::kNotTemporary, "not a temporary file; left untouched");
    }
    j.finalName = j.name.substr(0, j.name.size() - 4);
    j.r.finalPath = JoinPath(j.folder.Path(), j.finalName);

    // One handle for everything that follows: whatever is put under the name meanwhile is never touched.
    const vx::FsOpenResult opened = j.folder.OpenFile(j.name, &j.file);
    if (opened != vx::FsOpenResult::kOpened) {
        RepairStatus status = RepairStatus::kRefused;
        if (opened == vx::FsOpenResult::kLink) status = RepairStatus::kLink;
        if (opened == vx::FsOpenResult::kInUse) status = RepairStatus::kInUse;
        if (opened == vx::FsOpenResult::kFailed) status = RepairStatus::kIoError;
        return j.Stop(status, OpenRefusal(opened));
    }
    // A recording holds this lock on its file for the file's whole life, in any process or namespace.
    if (vx::FsTryLockFile(j.file) == vx::FsLockResult::kBusy) {
        return j.Stop(RepairStatus::kInUse, "a recording is writing it; left untouched");
    }
    j.Step(RepairStep::kOpened);
    if (j.folder.Exists(j.finalName)) {
        return j.Stop(RepairStatus::kTargetExists, j.r.finalPath + " exists; left untouched");
    }
    if (!vx::FileGetLength(j.file, &j.fileLength)) return j.Stop(RepairStatus::kIoError, "cannot read the file size");
    return true;
}

// Reads the header block: one of the two layouts. false when the repair ends here.
bool ReadHeader(CRepairJob& j) {
    j.header.assign(AVI_FILE_HEADER_AV::kSize, 0);
    std::size_t got = 0;
    if (!vx::FileReadAt(j.file, 0, j.header.data(), j.header.size(), &got)) {
        return j.Stop(RepairStatus::kIoError, "read error; left untouched");
    }
    if (!RecognizeLayout(j.header.data(), got, &j.layout)) {
        return j.Stop(RepairStatus::kNotRecognized, "no header block of this recorder; left untouched");
    }
    j.fccHandler = vx::GetLE32(j.header.data() + vx::avi::kVideoStrhHandler);
    return true;
}

// Walks the movi data once, remembering its damaged places. false when the repair ends here.
bool ScanFile(CRepairJob& j, CWindowReader& reader) {
    j.walk = WalkFile(reader, j.layout, j.fccHandler, [&](const Piece& p) {
        if (p.kind != Piece::kDamage) return true;
        // Bounded like everything else: so much damage ends the data here.
        if (j.damaged.size() >= kMaxDamagedPlaces) return false;
        j.damaged.push_back({p.at, p.span});
        return true;
    });
    if (reader.Failed()) return j.Stop(RepairStatus::kIoError, "read error; left untouched");
    j.r.videoChunks = j.walk.videoChunks;
    j.r.audioChunks = j.walk.audioChunks;
    j.r.keyFrames = j.walk.keyFrames;
    j.r.keptBytes = j.walk.moviEnd - j.layout.blockSize - j.walk.damagedBytes;
    j.r.droppedBytes = j.walk.damagedBytes + (j.fileLength > j.walk.moviEnd ? j.fileLength - j.walk.moviEnd : 0);
    j.Step(RepairStep::kWalked);
    return true;
}

// A file with a valid index: renamed when its header is final too, else left alone.
RepairResult RenameWhole(CRepairJob& j) {
    j.r.droppedBytes = 0;
    if (!HeaderIsFinal(j.header.data(), j.layout, j.walk)) {
        return Finish(j.r, RepairStatus::kComplete, "has a valid idx1 index; left untouched");
    }
    j.Step(RepairStep::kBeforeRename);
    const vx::FsRenameResult renamed = j.folder.RenameFile(j.file, j.name, j.finalName);
    if (renamed != vx::FsRenameResult::kRenamed) {
        return Finish(
            j.r, renamed == vx::FsRenameResult::kTargetExists ? RepairStatus::kTargetExists : RepairStatus::kIoError,
            "complete, but the rename to " + j.r.finalPath + " failed");
    }
    j.folder.Sync();
    return Finish(j.r, RepairStatus::kRenamed, "complete; renamed to " + j.r.finalPath);
}

// No frame reached the disk: nothing to keep, and under a final name the file would pass for a recording
// that holds nothing. Removed, unless more lies behind the header than a killed writer leaves: then it is
// not what this repair understands.
RepairResult RemoveEmpty(CRepairJob& j) {
    if (j.walk.damaged > 0 || j.fileLength - j.layout.blockSize > kHeaderOnlySlack) {
        return Finish(j.r, RepairStatus::kNotRecognized,
                      "no frame found in the " + std::to_string(j.fileLength - j.layout.blockSize) +
                          " bytes behind the header; left untouched");
    }
    j.Step(RepairStep::kBeforeRename);
    if (!j.folder.RemoveFile(j.file, j.name)) {
        return Finish(j.r, RepairStatus::kIoError, "holds no frame, but cannot be removed");
    }
    j.folder.Sync();
    return Finish(j.r, RepairStatus::kRemoved, "no frame reached the disk before the recording ended; removed");
}

// Cut first, then the header, then the damage marks and the index: a repair cut short is repaired again
// from scratch.
RepairResult CutAndFinish(CRepairJob& j) {
    const Walk& walk = j.walk;
    if (walk.moviEnd != j.fileLength && !vx::FileSetLength(j.file, walk.moviEnd)) {
        return Finish(j.r, RepairStatus::kIoError, "cannot cut the file; left untouched");
    }
    j.Step(RepairStep::kCut);
    FinishHeader(j.header.data(), j.layout, walk);
    if (!vx::FileWriteAt(j.file, 0, j.header.data(), j.layout.blockSize)) {
        return Finish(j.r, RepairStatus::kIoError, "cut, but writing the header failed");
    }
    CWindowReader again(j.file, walk.moviEnd, kWindowBytes, &j.r.readBytes);
    Walk written;
    if (!WriteTail(j.file, again, j.layout, j.fccHandler, walk, j.damaged, &written)) {
        return Finish(j.r, RepairStatus::kIoError, "cut, but writing the index failed");
    }
    if (!SameWalk(walk, written)) return Finish(j.r, RepairStatus::kIoError, "the file changed during the repair");
    // The repaired bytes on the disk before the final name, as the writer does it.
    if (!vx::SyncFileData(j.file)) {
        return Finish(j.r, RepairStatus::kIoError, "repaired, but the sync to disk failed");
    }
    j.Step(RepairStep::kBeforeRename);
    const vx::FsRenameResult renamed = j.folder.RenameFile(j.file, j.name, j.finalName);
    if (renamed != vx::FsRenameResult::kRenamed) {
        return Finish(j.r, RepairStatus::kIoError, "repaired, but the rename to " + j.r.finalPath + " failed");
    }
    j.folder.Sync();
    RepairResult r = j.r;
    r.status = RepairStatus::kRepaired;
    r.message = "kept " + CountText(r) + "; dropped " + std::to_string(r.droppedBytes) + " bytes";
    if (walk.damaged > 0) r.message += " at " + std::to_string(walk.damaged) + " damaged places and the end";
    r.message += "; renamed to " + r.finalPath;
    return r;
}

RepairResult RepairOne(const vx::CFolder& folder, const std::string& name, const RepairSteps* steps) {
    CRepairJob j{folder, name, steps, {}, {}, {}, 0, {}, {}, 0, {}, {}};
    if (!OpenForRepair(j) || !ReadHeader(j)) return j.r;
    CWindowReader reader(j.file, j.fileLength, kWindowBytes, &j.r.readBytes);
    if (!ScanFile(j, reader)) return j.r;
    if (j.walk.indexAt != 0 && IndexMatches(j.file, reader, j.layout, j.fccHandler, j.walk)) return RenameWhole(j);
    if (j.walk.Entries() == 0) return RemoveEmpty(j);
    return CutAndFinish(j);
}

RepairResult Guarded(const std::string& tmpPath, const std::function<RepairResult()>& run) {
    try {
        return run();
    } catch (const std::exception& e) {  // out of memory: nothing may escape to the caller
        RepairResult r;
        r.tmpPath = tmpPath;
        r.status = RepairStatus::kIoError;
        r.message = std::string("stopped: ") + e.what();
        return r;
    }
}

}  // namespace

const char* RepairStatusText(RepairStatus status) {
    switch (status) {
        case RepairStatus::kRepaired: return "repaired";
        case RepairStatus::kRenamed: return "renamed";
        case RepairStatus::kRemoved: return "removed";
        case RepairStatus::kComplete: return "complete";
        case RepairStatus::kNotTemporary: return "not temporary";
        case RepairStatus::kTargetExists: return "target exists";
        case RepairStatus::kNotRecognized: return "not recognized";
        case RepairStatus::kInUse: return "in use";
        case RepairStatus::kLink: return "link";
        case RepairStatus::kRefused: return "refused";
        case RepairStatus::kIoError: return "i/o error";
    }
    return "?";
}

bool IsKeyFrameData(std::uint32_t fccHandler, const std::uint8_t* data, std::size_t n) {
    enum class Kind { kH264, kH265, kMpeg4 } kind;
    if (fccHandler == MakeFourCC("H264")) {
        kind = Kind::kH264;
    } else if (fccHandler == MakeFourCC("H265")) {
        kind = Kind::kH265;
    } else if (fccHandler == MakeFourCC("XVID")) {
        kind = Kind::kMpeg4;
    } else {
        return false;
    }
    if (data == nullptr) return false;
    // Each unit's first byte, up to the first picture's; a start code that ends the bytes names no unit.
    for (std::size_t at = NextStartCode(data, n, 0); at < n; at = NextStartCode(data, n, at)) {
        const std::uint8_t b = data[at];
        switch (kind) {
            case Kind::kH264: {
                const int type = b & 0x1F;
                if (type >= 1 && type <= 5) return type == 5;  // first slice: IDR or not
                break;
            }
            case Kind::kH265: {
                const int type = (b >> 1) & 0x3F;
                if (type <= 31) return type >= 16 && type <= 23;  // first slice: IRAP or not
                break;
            }
            case Kind::kMpeg4:
                if (b == 0xB6) return at + 1 < n && (data[at + 1] >> 6) == 0;  // vop_coding_type I
                break;
        }
    }
    return false;
}

RepairResult RepairAviFileIn(const vx::CFolder& folder, const std::string& name, const RepairSteps* steps) {
    return Guarded(JoinPath(folder.Path(), name), [&] { return RepairOne(folder, name, steps); });
}

RepairResult RepairAviFile(const std::string& tmpPath, const RepairSteps* steps) {
    const std::size_t slash = tmpPath.find_last_of("/\\");
    const std::string folderPath = slash == std::string::npos ? "." : tmpPath.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? tmpPath : tmpPath.substr(slash + 1);
    vx::CFolder folder;
    if (!folder.Open(folderPath)) {
        RepairResult r;
        r.tmpPath = tmpPath;
        r.message = "cannot open the folder " + folderPath;
        return r;
    }
    RepairResult r = RepairAviFileIn(folder, name, steps);
    // Said as it was asked, whatever the folder's path looks like joined.
    const std::string joined = JoinPath(folder.Path(), name);
    if (r.tmpPath == joined) r.tmpPath = tmpPath;
    if (!r.finalPath.empty() && r.finalPath == joined.substr(0, joined.size() - 4)) {
        r.finalPath = tmpPath.substr(0, tmpPath.size() - 4);
    }
    return r;
}

std::vector<RepairResult> RepairAviFolder(const std::string& folder, std::string* listError) {
    std::vector<RepairResult> results;
    std::string error;
    vx::CFolder dir;
    std::vector<vx::FsEntry> entries;
    if (!dir.Open(folder)) {
        error = "cannot open the folder";
    } else {
        try {
            dir.List(&entries, &error);
        } catch (const std::exception& e) {  // out of memory
            error = e.what();
        }
    }
    if (listError != nullptr) *listError = error;
    std::sort(entries.begin(), entries.end(),
              [](const vx::FsEntry& a, const vx::FsEntry& b) { return a.name < b.name; });
    for (const vx::FsEntry& e : entries) {
        if (!EndsWith(e.name, ".avi.tmp")) continue;
        if (e.kind == vx::FsEntryKind::kFile || e.kind == vx::FsEntryKind::kLink) {
            results.push_back(RepairAviFileIn(dir, e.name));
        }
    }
    return results;
}
