// RepairAviFile and RepairAviFolder: finishing the temporary file of a recording whose process died.
#include "record/AviRepair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/ByteOrder.h"
#include "platform/Storage.h"
#include "platform/UniqueFile.h"
#include "record/AviHeader.h"

namespace {

constexpr std::uint32_t kFcc00dc = MakeFourCC("00dc");
constexpr std::uint32_t kFcc01wb = MakeFourCC("01wb");
constexpr std::uint32_t kFccIdx1 = MakeFourCC("idx1");

// The writer never lets a file grow past this (every 32-bit size and int counter stays true); a chunk that
// would carry the repaired file beyond it is dropped like a cut-off one.
constexpr std::uint64_t kMaxFileLength = 0x7FFFFFFFu;
// Bytes of a video chunk's data looked at for its first picture.
constexpr std::size_t kKeyScanBytes = 64 * 1024;
constexpr std::size_t kReadBuffer = 1024 * 1024;

bool IsFcc(const std::uint8_t* p, const char (&s)[5]) { return vx::GetLE32(p) == MakeFourCC(s); }

// Sequential reader with a look-ahead window; reads past the end simply give fewer bytes.
class CForwardReader {
public:
    explicit CForwardReader(std::FILE* fp) : m_fp(fp), m_buf(new std::uint8_t[kReadBuffer]) {}

    // Makes up to n (at most kReadBuffer) bytes available at Data(); returns how many are.
    std::size_t Fill(std::size_t n) {
        n = std::min(n, kReadBuffer);
        if (m_end - m_begin >= n) return n;
        if (m_begin > 0) {
            std::memmove(m_buf.get(), m_buf.get() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        while (m_end < n && !m_eof) {
            const std::size_t got = std::fread(m_buf.get() + m_end, 1, kReadBuffer - m_end, m_fp);
            if (got == 0) {
                m_eof = true;
                m_error = std::ferror(m_fp) != 0;
            }
            m_end += got;
        }
        return std::min(n, m_end);
    }
    const std::uint8_t* Data() const { return m_buf.get() + m_begin; }
    // Moves on by n bytes; false when the file ended first.
    bool Skip(std::uint64_t n) {
        while (n > 0) {
            const std::size_t step = Fill(static_cast<std::size_t>(std::min<std::uint64_t>(n, kReadBuffer)));
            if (step == 0) return false;
            m_begin += step;
            n -= step;
        }
        return true;
    }
    bool AtEnd() { return Fill(1) == 0; }
    bool Failed() const { return m_error; }

private:
    std::FILE* m_fp;
    std::unique_ptr<std::uint8_t[]> m_buf;
    std::size_t m_begin = 0;  // first unread byte in m_buf
    std::size_t m_end = 0;    // one past the last byte read into m_buf
    bool m_eof = false;
    bool m_error = false;
};

// The header block layouts this recorder writes.
struct Layout {
    std::uint32_t blockSize = 0;
    bool audio = false;
    std::uint32_t moviSizeAt = 0;
};

bool RecognizeLayout(const std::uint8_t* h, std::size_t n, Layout* out) {
    if (n < AVI_FILE_HEADER_VIDEO::kSize) return false;
    if (!IsFcc(h, "RIFF") || !IsFcc(h + 8, "AVI ") || !IsFcc(h + 12, "LIST") || !IsFcc(h + 20, "hdrl") ||
        !IsFcc(h + 24, "avih") || !IsFcc(h + 96, "strl") || !IsFcc(h + 100, "strh") || !IsFcc(h + 108, "vids")) {
        return false;
    }
    const std::uint32_t streams = vx::GetLE32(h + 56);
    if (streams == 2) {
        if (n < AVI_FILE_HEADER_AV::kSize || !IsFcc(h + 4348, "strh") || !IsFcc(h + 4356, "auds")) return false;
        *out = {static_cast<std::uint32_t>(AVI_FILE_HEADER_AV::kSize), true, avi::kMoviListSizeAV};
    } else if (streams == 1) {
        *out = {static_cast<std::uint32_t>(AVI_FILE_HEADER_VIDEO::kSize), false, avi::kMoviListSizeVideo};
    } else {
        return false;
    }
    const std::uint32_t moviHead = out->moviSizeAt - 4;
    return IsFcc(h + moviHead, "LIST") && IsFcc(h + moviHead + 8, "movi");
}

enum class Pads { kUnknown, kYes, kNo };

// What the walk over the movi data found.
struct Walk {
    std::vector<AVI_IDX1_ENTRY> entries;
    std::uint32_t videoChunks = 0;
    std::uint32_t audioChunks = 0;
    std::uint32_t keyFrames = 0;
    std::uint64_t moviBytes = 0;  // the whole chunks, heads and pad bytes included
    Pads pads = Pads::kUnknown;   // whether odd chunks carry a pad byte, as the first one showed
    bool validIndex = false;      // a matching idx1 follows them and ends the file
    bool readError = false;
};

std::uint32_t PaddingFor(std::uint64_t moviBytes) { return static_cast<std::uint32_t>((4 - moviBytes % 4) % 4); }

// After the chunks: the 0xFF padding, then an idx1 whose entries name exactly the chunks found, then the end.
bool IndexFollows(CForwardReader& in, const Walk& w) {
    const std::uint32_t pad = PaddingFor(w.moviBytes);
    if (in.Fill(pad + 8) < pad + 8) return false;
    const std::uint8_t* p = in.Data();
    for (std::uint32_t i = 0; i < pad; ++i) {
        if (p[i] != 0xFF) return false;
    }
    if (vx::GetLE32(p + pad) != kFccIdx1 || vx::GetLE32(p + pad + 4) != 16u * w.entries.size()) return false;
    in.Skip(pad + 8);
    for (const AVI_IDX1_ENTRY& e : w.entries) {
        if (in.Fill(16) < 16) return false;
        // The stored flags are the host's and may differ from what the data suggests.
        if (vx::GetLE32(in.Data()) != e.ckid || vx::GetLE32(in.Data() + 8) != e.dwChunkOffset ||
            vx::GetLE32(in.Data() + 12) != e.dwChunkLength) {
            return false;
        }
        in.Skip(16);
    }
    return in.AtEnd();
}

// Walks the chunks from the start of the movi data up to the first thing that is not a whole chunk.
Walk WalkChunks(CForwardReader& in, const Layout& layout, std::uint32_t fccHandler) {
    Walk w;
    for (;;) {
        if (in.Fill(8) < 8) break;
        const std::uint32_t id = vx::GetLE32(in.Data());
        const std::uint32_t length = vx::GetLE32(in.Data() + 4);
        const bool video = id == kFcc00dc;
        if (!video && !(layout.audio && id == kFcc01wb)) {
            w.validIndex = IndexFollows(in, w);
            break;
        }
        const std::uint64_t entries = w.entries.size() + 1;
        const std::uint32_t odd = length & 1u;
        const std::uint64_t fileAfter = layout.blockSize + w.moviBytes + 8 + length + odd + 3 + 8 + 16 * entries;
        if (fileAfter > kMaxFileLength) break;
        in.Skip(8);
        const std::size_t window = in.Fill(std::min<std::size_t>(length, kKeyScanBytes));
        bool key = true;
        if (video) key = w.videoChunks == 0 || IsKeyFrameData(fccHandler, in.Data(), window);
        if (!in.Skip(length)) break;
        // Files are written with a zero pad byte after an odd chunk; older ones without. No chunk id and no
        // byte of the movi padding is 0, so the first odd chunk tells which kind the file is, and the repair
        // keeps that kind. In a padded file a chunk whose pad byte is not 0 is not whole; one that ends the
        // file gets its pad byte back from the cut, which extends with zeros.
        std::uint32_t pad = 0;
        if (odd != 0) {
            const bool atEnd = in.Fill(1) == 0;
            const bool zero = !atEnd && in.Data()[0] == 0;
            if (w.pads == Pads::kUnknown && !atEnd) w.pads = zero ? Pads::kYes : Pads::kNo;
            if (w.pads != Pads::kNo) {
                if (!atEnd && !zero) break;
                if (!atEnd) in.Skip(1);
                pad = 1;
            }
        }
        AVI_IDX1_ENTRY e{};
        e.ckid = id;
        e.dwFlags = key ? avi::kIndexKeyFrame : 0;
        e.dwChunkOffset = static_cast<std::uint32_t>(4 + w.moviBytes);
        e.dwChunkLength = length;
        w.entries.push_back(e);
        if (video) {
            ++w.videoChunks;
            if (key) ++w.keyFrames;
        } else {
            ++w.audioChunks;
        }
        w.moviBytes += 8 + static_cast<std::uint64_t>(length) + pad;
    }
    w.readError = in.Failed();
    return w;
}

// Whether the header block already says what a finished file of these chunks says.
bool HeaderIsFinal(const std::uint8_t* h, const Layout& layout, const Walk& w) {
    const std::uint64_t reclen = w.moviBytes + PaddingFor(w.moviBytes);
    const std::uint64_t length = layout.blockSize + reclen + 8 + 16 * w.entries.size();
    return vx::GetLE32(h + layout.moviSizeAt) == reclen + 4 && vx::GetLE32(h + avi::kRiffSize) == length - 8 &&
           vx::GetLE32(h + avi::kAvihTotalFrames) == w.videoChunks && vx::GetLE32(h + avi::kVideoStrhLength) == w.videoChunks &&
           (!layout.audio || vx::GetLE32(h + avi::kAudioStrhLength) == w.audioChunks);
}

// The counts and sizes the writer puts in when a file ends; the frame rate stays as configured, since the
// file keeps no time stamps to measure it by.
void FinishHeader(std::uint8_t* h, const Layout& layout, const Walk& w) {
    const std::uint32_t reclen = static_cast<std::uint32_t>(w.moviBytes + PaddingFor(w.moviBytes));
    const std::uint32_t idx1 = w.entries.empty() ? 0 : 8 + 16 * static_cast<std::uint32_t>(w.entries.size());
    vx::PutLE32(h + avi::kAvihTotalFrames, w.videoChunks);
    vx::PutLE32(h + avi::kVideoStrhLength, w.videoChunks);
    if (layout.audio) vx::PutLE32(h + avi::kAudioStrhLength, w.audioChunks);
    vx::PutLE32(h + layout.moviSizeAt, reclen + 4);
    vx::PutLE32(h + avi::kRiffSize, layout.blockSize - 8 + reclen + idx1);
}

// Padding and idx1 chunk as the writer appends them (nothing without chunks).
std::vector<std::uint8_t> BuildTail(const Walk& w) {
    std::vector<std::uint8_t> tail(PaddingFor(w.moviBytes), 0xFF);
    if (w.entries.empty()) return tail;
    const std::size_t at = tail.size();
    tail.resize(at + 8 + AVI_IDX1_ENTRY::kSize * w.entries.size());
    vx::PutLE32(&tail[at], kFccIdx1);
    vx::PutLE32(&tail[at + 4], static_cast<std::uint32_t>(16 * w.entries.size()));
    for (std::size_t i = 0; i < w.entries.size(); ++i) w.entries[i].WriteTo(&tail[at + 8 + 16 * i]);
    return tail;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

RepairResult Finish(RepairResult r, RepairStatus status, const std::string& message) {
    r.status = status;
    r.message = message;
    return r;
}

void CopyCounts(RepairResult& r, const Walk& w, std::uint64_t fileLength, std::uint64_t blockSize) {
    r.videoChunks = w.videoChunks;
    r.audioChunks = w.audioChunks;
    r.keyFrames = w.keyFrames;
    r.keptBytes = w.moviBytes;
    const std::uint64_t kept = blockSize + w.moviBytes;
    r.droppedBytes = fileLength > kept ? fileLength - kept : 0;
}

std::string CountText(const RepairResult& r) {
    return std::to_string(r.videoChunks) + " video chunks (" + std::to_string(r.keyFrames) + " key frames), " +
           std::to_string(r.audioChunks) + " audio chunks, " + std::to_string(r.keptBytes) + " bytes of chunks";
}

}  // namespace

const char* RepairStatusText(RepairStatus status) {
    switch (status) {
        case RepairStatus::kRepaired: return "repaired";
        case RepairStatus::kRenamed: return "renamed";
        case RepairStatus::kComplete: return "complete";
        case RepairStatus::kNotTemporary: return "not temporary";
        case RepairStatus::kTargetExists: return "target exists";
        case RepairStatus::kNotRecognized: return "not recognized";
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
    // Start code 00 00 01, then the unit's first byte; emulation prevention keeps the pattern out of payloads.
    for (std::size_t i = 0; i + 3 < n; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const std::uint8_t b = data[i + 3];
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
                if (b == 0xB6) return i + 4 < n && (data[i + 4] >> 6) == 0;  // vop_coding_type I
                break;
        }
        i += 2;
    }
    return false;
}

namespace {

RepairResult RepairOne(const std::string& tmpPath) {
    RepairResult r;
    r.tmpPath = tmpPath;
    const std::size_t slash = tmpPath.find_last_of("/\\");
    const std::size_t nameLength = slash == std::string::npos ? tmpPath.size() : tmpPath.size() - slash - 1;
    if (!EndsWith(tmpPath, ".tmp") || nameLength <= 4) {
        return Finish(r, RepairStatus::kNotTemporary, "not a temporary file; left untouched");
    }
    r.finalPath = tmpPath.substr(0, tmpPath.size() - 4);
    if (vx::FsExists(r.finalPath)) {
        return Finish(r, RepairStatus::kTargetExists, r.finalPath + " exists; left untouched");
    }

    std::error_code ec;
    const std::uintmax_t fileLength = std::filesystem::file_size(tmpPath, ec);
    if (ec) return Finish(r, RepairStatus::kIoError, "cannot read the file size: " + ec.message());

    std::vector<std::uint8_t> header(AVI_FILE_HEADER_AV::kSize);
    Layout layout;
    Walk walk;
    {
        vx::CUniqueFile in(std::fopen(tmpPath.c_str(), "rb"));
        if (!in) return Finish(r, RepairStatus::kIoError, "cannot open the file for reading");
        const std::size_t got = std::fread(header.data(), 1, header.size(), in.get());
        if (!RecognizeLayout(header.data(), got, &layout)) {
            return Finish(r, RepairStatus::kNotRecognized, "no header block of this recorder; left untouched");
        }
        std::rewind(in.get());
        CForwardReader reader(in.get());
        reader.Skip(layout.blockSize);
        walk = WalkChunks(reader, layout, vx::GetLE32(header.data() + 112));
        if (walk.readError) return Finish(r, RepairStatus::kIoError, "read error; left untouched");
    }
    CopyCounts(r, walk, fileLength, layout.blockSize);

    if (walk.validIndex) {
        r.droppedBytes = 0;
        if (!HeaderIsFinal(header.data(), layout, walk)) {
            return Finish(r, RepairStatus::kComplete, "has a valid idx1 index; left untouched");
        }
        if (!vx::FsRenameFile(tmpPath, r.finalPath)) {
            return Finish(r, RepairStatus::kIoError, "complete, but the rename to " + r.finalPath + " failed");
        }
        return Finish(r, RepairStatus::kRenamed, "complete; renamed to " + r.finalPath);
    }

    // Cut first, then the header, then the index: a repair cut short is repaired again from scratch.
    const std::uint64_t keep = layout.blockSize + walk.moviBytes;
    if (keep != fileLength) {
        std::filesystem::resize_file(tmpPath, keep, ec);
        if (ec) return Finish(r, RepairStatus::kIoError, "cannot cut the file: " + ec.message() + "; left untouched");
    }
    FinishHeader(header.data(), layout, walk);
    const std::vector<std::uint8_t> tail = BuildTail(walk);
    {
        vx::CUniqueFile out(std::fopen(tmpPath.c_str(), "rb+"));
        if (!out) return Finish(r, RepairStatus::kIoError, "cut, but cannot open the file for writing");
        bool ok = std::fwrite(header.data(), 1, layout.blockSize, out.get()) == layout.blockSize;
        ok = ok && std::fseek(out.get(), 0, SEEK_END) == 0;
        ok = ok && (tail.empty() || std::fwrite(tail.data(), 1, tail.size(), out.get()) == tail.size());
        ok = ok && std::fflush(out.get()) == 0;
        if (std::fclose(out.release()) != 0) ok = false;
        if (!ok) return Finish(r, RepairStatus::kIoError, "cut, but writing the header or index failed");
    }
    if (!vx::FsRenameFile(tmpPath, r.finalPath)) {
        return Finish(r, RepairStatus::kIoError, "repaired, but the rename to " + r.finalPath + " failed");
    }
    r.status = RepairStatus::kRepaired;
    r.message = "kept " + CountText(r) + "; dropped " + std::to_string(r.droppedBytes) + " bytes; renamed to " +
                r.finalPath;
    return r;
}

}  // namespace

RepairResult RepairAviFile(const std::string& tmpPath) {
    try {
        return RepairOne(tmpPath);
    } catch (const std::exception& e) {  // out of memory: nothing may escape to the caller
        RepairResult r;
        r.tmpPath = tmpPath;
        r.status = RepairStatus::kIoError;
        r.message = std::string("stopped: ") + e.what();
        return r;
    }
}

std::vector<RepairResult> RepairAviFolder(const std::string& folder, std::string* listError) {
    std::vector<std::string> names;
    std::string error;
    try {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            const std::string name = it->path().filename().string();
            if (EndsWith(name, ".avi.tmp")) names.push_back(name);
        }
        if (ec) error = ec.message();
    } catch (const std::exception& e) {  // a name the narrow text cannot hold, or out of memory
        error = e.what();
    }
    if (listError != nullptr) *listError = error;
    std::sort(names.begin(), names.end());
    std::vector<RepairResult> results;
    for (const std::string& name : names) {
        std::string path = folder;
        if (!path.empty() && path.back() != vx::kPathSeparator && path.back() != '/') path += vx::kPathSeparator;
        results.push_back(RepairAviFile(path + name));
    }
    return results;
}
