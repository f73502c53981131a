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
#include "record/StartCode.h"

namespace {

constexpr std::uint32_t kFcc00dc = MakeFourCC("00dc");
constexpr std::uint32_t kFcc01wb = MakeFourCC("01wb");
constexpr std::uint32_t kFccJunk = MakeFourCC("JUNK");
constexpr std::uint32_t kFccIdx1 = MakeFourCC("idx1");
constexpr std::uint32_t kKeyFlag = 0x10;  // AVIIF_KEYFRAME

// The writer never lets a file grow past this (every 32-bit size and int counter stays true); a chunk that
// would carry the repaired file beyond it is dropped like a cut-off one.
constexpr std::uint64_t kMaxFileLength = 0x7FFFFFFFu;
// Bytes of a video chunk's data looked at for its first picture.
constexpr std::size_t kKeyScanBytes = 64 * 1024;
// What a file is read through and its index written from: the repair's memory does not grow with the file.
constexpr std::size_t kWindowBytes = 1024 * 1024;
constexpr std::size_t kIndexBufferEntries = 4096;
// Damaged places remembered between the two passes; more end the movi data at the next one.
constexpr std::size_t kMaxDamagedPlaces = 65536;
// A file holding no chunk at all but at most this much behind its header is what a recorder killed before
// its first frames reached the disk leaves (the header, then at most a cut first piece of the write buffer).
constexpr std::uint64_t kHeaderOnlySlack = 0x200000 + 0x10000;

bool IsFcc(const std::uint8_t* p, const char (&s)[5]) { return vx::GetLE32(p) == MakeFourCC(s); }

// Reads a file through one window that moves with the reads; reads past the end simply give fewer bytes.
class CWindowReader {
public:
    CWindowReader(const vx::CFileHandle& file, std::uint64_t end)
        : m_file(file), m_end(end), m_buf(new std::uint8_t[kWindowBytes]) {}

    // Makes up to n (at most kWindowBytes) bytes at offset available at *p; returns how many are.
    std::size_t At(std::uint64_t offset, std::size_t n, const std::uint8_t** p) {
        n = std::min(n, kWindowBytes);
        if (offset >= m_end) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_end - offset));
        if (offset < m_start || offset + n > m_start + m_have) {
            m_start = offset;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, m_end - offset));
            if (!vx::FileReadAt(m_file, offset, m_buf.get(), want, &m_have)) {
                m_failed = true;
                m_have = 0;
            }
        }
        *p = m_buf.get() + (offset - m_start);
        return static_cast<std::size_t>(std::min<std::uint64_t>(n, m_start + m_have - offset));
    }
    // The 32-bit value at offset; false when fewer than 4 bytes are there.
    bool U32(std::uint64_t offset, std::uint32_t* v) {
        const std::uint8_t* p = nullptr;
        if (At(offset, 4, &p) < 4) return false;
        *v = vx::GetLE32(p);
        return true;
    }
    std::uint64_t End() const { return m_end; }
    bool Failed() const { return m_failed; }

private:
    const vx::CFileHandle& m_file;
    std::uint64_t m_end;
    std::unique_ptr<std::uint8_t[]> m_buf;
    std::uint64_t m_start = 0;
    std::size_t m_have = 0;
    bool m_failed = false;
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
        *out = {static_cast<std::uint32_t>(AVI_FILE_HEADER_AV::kSize), true, vx::avi::kMoviListSizeAV};
    } else if (streams == 1) {
        *out = {static_cast<std::uint32_t>(AVI_FILE_HEADER_VIDEO::kSize), false, vx::avi::kMoviListSizeVideo};
    } else {
        return false;
    }
    const std::uint32_t moviHead = out->moviSizeAt - 4;
    return IsFcc(h + moviHead, "LIST") && IsFcc(h + moviHead + 8, "movi");
}

std::uint32_t PaddingFor(std::uint64_t moviBytes) { return static_cast<std::uint32_t>((4 - moviBytes % 4) % 4); }

enum class Pads { kUnknown, kYes, kNo };

// One step of the walk over the movi data.
struct Piece {
    enum Kind { kChunk, kDamage, kEnd } kind = kEnd;
    std::uint64_t at = 0;    // file offset of the chunk head or of the damaged bytes
    std::uint64_t span = 0;  // bytes it takes: head, data and pad byte; or the damaged bytes
    std::uint32_t id = 0;
    std::uint32_t length = 0;
    bool key = false;
};

// Walks the chunks from the start of the movi data. A chunk is taken when its id is one of ours, it lies
// within the file and what follows it is a chunk head, the index or the end. Where that fails the data is
// damaged: the walk goes on at the next place behind it that holds a chunk head of ours with a plausible
// length, followed in turn by a head or the end (the damaged bytes, the chunk whose head or data was hit
// included, then become a JUNK chunk, so that every offset stays true); where no such place follows, the
// movi data ends there (the last whole chunk is kept).
//
// Files are written with a zero pad byte after an odd chunk; older ones without. No chunk id and no byte of
// the movi padding is 0, so the first odd chunk tells which kind the file is, and the walk keeps that kind.
// A chunk that ends the file gets its pad byte back from the cut, which extends with zeros.
//
// The walk reads the file and nothing else; walked twice over the same bytes it gives the same pieces.
// Its decisions may look at bytes behind the last chunk it keeps.
class CChunkWalker {
public:
    CChunkWalker(CWindowReader& in, const Layout& layout, std::uint32_t fccHandler)
        : m_in(in), m_layout(layout), m_fcc(fccHandler), m_pos(layout.blockSize) {}

    Piece Next() {
        Piece p;
        p.at = m_pos;
        std::uint32_t id = 0, length = 0;
        if (!m_in.U32(m_pos, &id) || !m_in.U32(m_pos + 4, &length)) return p;  // fewer than 8 bytes: the end
        if (IsIndexHere(m_pos)) return p;
        std::uint64_t next = 0;
        if (Fits(m_pos, id, length, &next)) {
            // Not followed by a head: its length is wrong, or damage begins inside it, unless the damage
            // plainly begins right behind it. The last chunk, with nothing of ours behind it (the cut end of
            // a killed file), is kept as it is.
            if (!FollowedWell(next) && !DamageBeginsAt(next, length == 0 ? 0 : m_pos + 8 + length)) {
                const std::uint64_t q = Resync(m_pos + 8);
                if (q != 0) return Damage(p, q);
            }
            Take(p, id, length, next);
            return p;
        }
        const std::uint64_t q = Resync(m_pos + 8);
        if (q == 0) return p;
        return Damage(p, q);
    }
    std::uint64_t Pos() const { return m_pos; }
    Pads FileKind() const { return m_pads; }
    std::uint64_t MoviBytes() const { return m_pos - m_layout.blockSize; }
    // Whether the idx1 chunk of a finished file (behind its 0xFF padding) starts at the walk's position.
    bool IsIndexHere(std::uint64_t at) {
        const std::uint32_t pad = PaddingFor(at - m_layout.blockSize);
        const std::uint8_t* b = nullptr;
        if (m_in.At(at, pad + 4, &b) < pad + 4) return false;
        for (std::uint32_t i = 0; i < pad; ++i) {
            if (b[i] != 0xFF) return false;
        }
        return vx::GetLE32(b + pad) == kFccIdx1;
    }

private:
    bool Ours(std::uint32_t id) const { return id == kFcc00dc || id == kFccJunk || (m_layout.audio && id == kFcc01wb); }

    // Whether a chunk head with this id and length at `at` is ours and lies within the file; *next is
    // where the piece behind it starts.
    bool Fits(std::uint64_t at, std::uint32_t id, std::uint32_t length, std::uint64_t* next) {
        if (!Ours(id)) return false;
        const std::uint64_t end = at + 8 + length;
        if (end > m_in.End()) return false;
        std::uint64_t pad = 0;
        if ((length & 1u) != 0) {
            const std::uint8_t* b = nullptr;
            const bool atEnd = m_in.At(end, 1, &b) == 0;
            const bool zero = !atEnd && b[0] == 0;
            Pads pads = m_pads;
            if (pads == Pads::kUnknown && !atEnd) pads = zero ? Pads::kYes : Pads::kNo;
            if (pads == Pads::kYes && !atEnd && !zero) return false;  // a padded file's pad byte is 0
            if (pads != Pads::kNo) pad = 1;
        }
        // Room for the padding and the index with this chunk's entry: the finished file keeps its sizes true.
        if (end + pad + 3 + 8 + 16 * (m_entries + 1) > kMaxFileLength) return false;
        *next = end + pad;
        return true;
    }

    // Whether what starts at `at` can follow a chunk: the end, a cut chunk head, a chunk head or the index.
    bool FollowedWell(std::uint64_t at) {
        std::uint32_t id = 0;
        if (!m_in.U32(at, &id)) return true;
        return Ours(id) || IsIndexHere(at);
    }

    // Whether damage plainly begins at `at` rather than before it, in the chunk whose data ends at dataEnd:
    // a head whose id alone was hit (its length still leads to a head or the end), or a block of zeros that
    // the chunk's last data byte is not part of (dataEnd 0: the chunk has no data).
    bool DamageBeginsAt(std::uint64_t at, std::uint64_t dataEnd) {
        std::uint32_t length = 0;
        if (m_in.U32(at + 4, &length)) {
            for (std::uint64_t pad = 0; pad <= (length & 1u); ++pad) {
                const std::uint64_t q = at + 8 + length + pad;
                if (q <= m_in.End() && FollowedWell(q)) return true;
            }
        }
        const std::uint8_t* b = nullptr;
        constexpr std::size_t kZeros = 16;  // more than compressed frame data holds in a row
        if (m_in.At(at, kZeros, &b) < kZeros || !std::all_of(b, b + kZeros, [](std::uint8_t v) { return v == 0; })) {
            return false;
        }
        const std::uint8_t* last = nullptr;
        if (dataEnd == 0) return true;  // a chunk without data
        return m_in.At(dataEnd - 1, 1, &last) == 1 && last[0] != 0;
    }

    // The first offset from `from` on where a chunk head of ours lies within the file and is followed well; 0
    // when there is none. In a padded file every chunk starts an even distance from the last one.
    std::uint64_t Resync(std::uint64_t from) {
        for (std::uint64_t at = from; at + 8 <= m_in.End();) {
            const std::uint8_t* b = nullptr;
            const std::size_t n = m_in.At(at, kWindowBytes, &b);
            if (n < 8) break;
            for (std::size_t i = 0; i + 8 <= n; ++i) {
                if (b[i] != '0' && b[i] != 'J') continue;
                const std::uint32_t id = vx::GetLE32(b + i);
                if (!Ours(id)) continue;
                const std::uint32_t length = vx::GetLE32(b + i + 4);
                std::uint64_t next = 0;
                const std::uint64_t q = at + i;
                if (m_pads == Pads::kYes && (q - m_pos) % 2 != 0) continue;
                if (Fits(q, id, length, &next) && FollowedWell(next)) return q;
                // The checks above may have moved the window: look again from just behind this place.
                if (m_in.At(at, n, &b) < n) return 0;
            }
            at += n - 7;
        }
        return 0;
    }

    void Take(Piece& p, std::uint32_t id, std::uint32_t length, std::uint64_t next) {
        p.kind = Piece::kChunk;
        p.id = id;
        p.length = length;
        p.span = next - m_pos;
        if ((length & 1u) != 0 && m_pads == Pads::kUnknown) {
            const std::uint8_t* b = nullptr;
            if (m_in.At(m_pos + 8 + length, 1, &b) == 1) m_pads = b[0] == 0 ? Pads::kYes : Pads::kNo;
        }
        if (id == kFcc00dc) {
            const std::uint8_t* data = nullptr;
            const std::size_t window = m_in.At(m_pos + 8, std::min<std::size_t>(length, kKeyScanBytes), &data);
            p.key = !m_videoSeen || IsKeyFrameData(m_fcc, data, window);
            m_videoSeen = true;
        }
        if (id != kFccJunk) ++m_entries;
        m_pos = next;
    }

    Piece Damage(Piece& p, std::uint64_t q) {
        p.kind = Piece::kDamage;
        p.span = q - m_pos;
        // Its JUNK chunk has odd data and no pad byte (a padded file never gets one): the file is unpadded.
        if ((p.span - 8) % 2 != 0 && m_pads == Pads::kUnknown) m_pads = Pads::kNo;
        m_pos = q;
        return p;
    }

    CWindowReader& m_in;
    const Layout m_layout;
    const std::uint32_t m_fcc;
    std::uint64_t m_pos;
    Pads m_pads = Pads::kUnknown;
    bool m_videoSeen = false;
    std::uint64_t m_entries = 0;
};

// What a whole walk found.
struct Walk {
    std::uint32_t videoChunks = 0;
    std::uint32_t audioChunks = 0;
    std::uint32_t keyFrames = 0;
    std::uint32_t damaged = 0;  // places where the walk had to find its way again
    std::uint64_t damagedBytes = 0;
    std::uint64_t audioBytes = 0;  // payload of the audio chunks kept
    std::uint64_t moviEnd = 0;     // file offset behind the last chunk kept (its pad byte included)
    std::uint64_t indexAt = 0;     // where an idx1 chunk starts behind the chunks (0: none)
    Pads pads = Pads::kUnknown;    // whether odd chunks carry a pad byte, as far as the walk saw
    std::uint32_t Entries() const { return videoChunks + audioChunks; }
};

void Count(Walk& w, const Piece& p) {
    if (p.kind == Piece::kDamage) {
        ++w.damaged;
        w.damagedBytes += p.span;
    } else if (p.id == kFcc00dc) {
        ++w.videoChunks;
        if (p.key) ++w.keyFrames;
    } else if (p.id == kFcc01wb) {
        ++w.audioChunks;
        w.audioBytes += p.length;
    }
}

// Calls each(piece) for every chunk and damaged place; returns the totals. each returns false to end the
// movi data at the damaged place it was given.
template <typename Each>
Walk WalkFile(CWindowReader& in, const Layout& layout, std::uint32_t fccHandler, Each each) {
    Walk w;
    CChunkWalker walker(in, layout, fccHandler);
    for (;;) {
        const Piece p = walker.Next();
        if (p.kind == Piece::kEnd) break;
        if (!each(p)) {
            w.moviEnd = p.at;
            w.pads = walker.FileKind();
            return w;
        }
        Count(w, p);
    }
    w.moviEnd = walker.Pos();
    w.pads = walker.FileKind();
    if (walker.IsIndexHere(w.moviEnd)) w.indexAt = w.moviEnd + PaddingFor(walker.MoviBytes());
    return w;
}

// The damaged places a walk found, so that a second pass over the cut file meets the same pieces without
// deciding anything again (what decided them may lie in the part that was cut off).
struct Damaged {
    std::uint64_t at;
    std::uint64_t span;
};

// The pieces of the cut file, from the first walk's findings: its damaged places and its kind.
template <typename Each>
Walk ReplayWalk(CWindowReader& in, const Layout& layout, std::uint32_t fccHandler, const Walk& first,
                const std::vector<Damaged>& damaged, Each each) {
    Walk w;
    std::uint64_t pos = layout.blockSize;
    std::size_t next = 0;
    bool videoSeen = false;
    while (pos < first.moviEnd) {
        Piece p;
        p.at = pos;
        if (next < damaged.size() && damaged[next].at == pos) {
            p.kind = Piece::kDamage;
            p.span = damaged[next++].span;
        } else {
            if (!in.U32(pos, &p.id) || !in.U32(pos + 4, &p.length)) break;
            p.kind = Piece::kChunk;
            const std::uint64_t end = pos + 8 + p.length;
            // An odd chunk of a file whose kind stayed unknown is its last one, whose pad byte the cut gave back.
            const bool pad = (p.length & 1u) != 0 &&
                             (first.pads == Pads::kYes || (first.pads == Pads::kUnknown && end + 1 == first.moviEnd));
            p.span = 8 + p.length + (pad ? 1 : 0);
            if (p.id == kFcc00dc) {
                const std::uint8_t* data = nullptr;
                const std::size_t window = in.At(pos + 8, std::min<std::size_t>(p.length, kKeyScanBytes), &data);
                p.key = !videoSeen || IsKeyFrameData(fccHandler, data, window);
                videoSeen = true;
            }
        }
        each(p);
        Count(w, p);
        pos += p.span;
    }
    w.moviEnd = pos;
    w.pads = first.pads;
    return w;
}

AVI_IDX1_ENTRY EntryOf(const Piece& p, const Layout& layout) {
    AVI_IDX1_ENTRY e{};
    e.ckid = p.id;
    e.dwFlags = p.id == kFcc00dc ? (p.key ? kKeyFlag : 0) : kKeyFlag;
    e.dwChunkOffset = static_cast<std::uint32_t>(p.at - (layout.blockSize - 4));  // counted from "movi"
    e.dwChunkLength = p.length;
    return e;
}

// Whether the idx1 chunk at w.indexAt names exactly the chunks found and ends the file.
bool IndexMatches(const vx::CFileHandle& file, CWindowReader& in, const Layout& layout, std::uint32_t fccHandler,
                  const Walk& w) {
    std::uint32_t size = 0;
    if (w.indexAt == 0 || !in.U32(w.indexAt + 4, &size) || size != 16ull * w.Entries() ||
        w.indexAt + 8 + size != in.End()) {
        return false;
    }
    // A second reader for the entries, so that the walk's window stays where it is.
    CWindowReader entries(file, in.End());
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
           (!layout.audio || vx::GetLE32(h + vx::avi::kAudioStrhLength) == w.audioChunks);
}

// The counts and sizes the writer puts in when a file ends, and AAC's byte rate from the frames kept; the
// frame rate stays as configured, since the file keeps no time stamps to measure it by.
void FinishHeader(std::uint8_t* h, const Layout& layout, const Walk& w) {
    const std::uint64_t movi = w.moviEnd - layout.blockSize;
    const std::uint32_t reclen = static_cast<std::uint32_t>(movi + PaddingFor(movi));
    const std::uint32_t idx1 = w.Entries() == 0 ? 0 : 8 + 16 * w.Entries();
    vx::PutLE32(h + vx::avi::kAvihTotalFrames, w.videoChunks);
    vx::PutLE32(h + vx::avi::kVideoStrhLength, w.videoChunks);
    if (layout.audio) vx::PutLE32(h + vx::avi::kAudioStrhLength, w.audioChunks);
    if (layout.audio && vx::GetLE16(h + vx::avi::kAudioFormatTag) == vx::avi::kAacFormatTag) {
        const auto samplerate = vx::GetLE32Signed(h + vx::avi::kAudioSamplesPerSec);
        vx::PutLE32(h + vx::avi::kAudioAvgBytesPerSec, vx::avi::AacByteRate(w.audioBytes, w.audioChunks, samplerate));
    }
    vx::PutLE32(h + layout.moviSizeAt, reclen + 4);
    vx::PutLE32(h + vx::avi::kRiffSize, layout.blockSize - 8 + reclen + idx1);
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

RepairResult RepairOne(const vx::CFolder& folder, const std::string& name, const RepairSteps* steps) {
    RepairResult r;
    r.tmpPath = JoinPath(folder.Path(), name);
    auto step = [&](RepairStep s) {
        if (steps != nullptr && steps->m_between) steps->m_between(s);
    };
    if (!EndsWith(name, ".tmp") || name.size() <= 4) {
        return Finish(r, RepairStatus::kNotTemporary, "not a temporary file; left untouched");
    }
    const std::string finalName = name.substr(0, name.size() - 4);
    r.finalPath = JoinPath(folder.Path(), finalName);

    // One handle for everything that follows: whatever is put under the name meanwhile is never touched.
    vx::CFileHandle file;
    const vx::FsOpenResult opened = folder.OpenFile(name, &file);
    if (opened != vx::FsOpenResult::kOpened) {
        RepairStatus status = RepairStatus::kRefused;
        if (opened == vx::FsOpenResult::kLink) status = RepairStatus::kLink;
        if (opened == vx::FsOpenResult::kInUse) status = RepairStatus::kInUse;
        if (opened == vx::FsOpenResult::kFailed) status = RepairStatus::kIoError;
        return Finish(r, status, OpenRefusal(opened));
    }
    // A recording holds this lock on its file for the file's whole life, in any process or namespace.
    if (vx::FsTryLockFile(file) == vx::FsLockResult::kBusy) {
        return Finish(r, RepairStatus::kInUse, "a recording is writing it; left untouched");
    }
    step(RepairStep::kOpened);
    if (vx::FsExists(r.finalPath)) {
        return Finish(r, RepairStatus::kTargetExists, r.finalPath + " exists; left untouched");
    }
    std::uint64_t fileLength = 0;
    if (!vx::FileGetLength(file, &fileLength)) return Finish(r, RepairStatus::kIoError, "cannot read the file size");

    std::vector<std::uint8_t> header(AVI_FILE_HEADER_AV::kSize);
    std::size_t got = 0;
    if (!vx::FileReadAt(file, 0, header.data(), header.size(), &got)) {
        return Finish(r, RepairStatus::kIoError, "read error; left untouched");
    }
    Layout layout;
    if (!RecognizeLayout(header.data(), got, &layout)) {
        return Finish(r, RepairStatus::kNotRecognized, "no header block of this recorder; left untouched");
    }
    const std::uint32_t fccHandler = vx::GetLE32(header.data() + 112);
    CWindowReader reader(file, fileLength);
    std::vector<Damaged> damaged;
    const Walk walk = WalkFile(reader, layout, fccHandler, [&](const Piece& p) {
        if (p.kind != Piece::kDamage) return true;
        // Bounded like everything else: so much damage ends the data here.
        if (damaged.size() >= kMaxDamagedPlaces) return false;
        damaged.push_back({p.at, p.span});
        return true;
    });
    if (reader.Failed()) return Finish(r, RepairStatus::kIoError, "read error; left untouched");
    r.videoChunks = walk.videoChunks;
    r.audioChunks = walk.audioChunks;
    r.keyFrames = walk.keyFrames;
    r.keptBytes = walk.moviEnd - layout.blockSize - walk.damagedBytes;
    r.droppedBytes = walk.damagedBytes + (fileLength > walk.moviEnd ? fileLength - walk.moviEnd : 0);
    step(RepairStep::kWalked);

    if (walk.indexAt != 0 && IndexMatches(file, reader, layout, fccHandler, walk)) {
        r.droppedBytes = 0;
        if (!HeaderIsFinal(header.data(), layout, walk)) {
            return Finish(r, RepairStatus::kComplete, "has a valid idx1 index; left untouched");
        }
        step(RepairStep::kBeforeRename);
        const vx::FsRenameResult renamed = folder.RenameFile(file, name, finalName);
        if (renamed != vx::FsRenameResult::kRenamed) {
            return Finish(
                r, renamed == vx::FsRenameResult::kTargetExists ? RepairStatus::kTargetExists : RepairStatus::kIoError,
                "complete, but the rename to " + r.finalPath + " failed");
        }
        folder.Sync();
        return Finish(r, RepairStatus::kRenamed, "complete; renamed to " + r.finalPath);
    }

    if (walk.Entries() == 0) {
        // No frame reached the disk: nothing to keep, and under a final name the file would pass for a
        // recording that holds nothing. Removed, unless more lies behind the header than a killed writer
        // leaves: then it is not what this repair understands.
        if (walk.damaged > 0 || fileLength - layout.blockSize > kHeaderOnlySlack) {
            return Finish(r, RepairStatus::kNotRecognized,
                          "no frame found in the " + std::to_string(fileLength - layout.blockSize) +
                              " bytes behind the header; left untouched");
        }
        step(RepairStep::kBeforeRename);
        if (!folder.RemoveFile(file, name))
            return Finish(r, RepairStatus::kIoError, "holds no frame, but cannot be removed");
        folder.Sync();
        return Finish(r, RepairStatus::kRemoved, "no frame reached the disk before the recording ended; removed");
    }

    // Cut first, then the header, then the damage marks and the index: a repair cut short is repaired again
    // from scratch.
    if (walk.moviEnd != fileLength && !vx::FileSetLength(file, walk.moviEnd)) {
        return Finish(r, RepairStatus::kIoError, "cannot cut the file; left untouched");
    }
    step(RepairStep::kCut);
    FinishHeader(header.data(), layout, walk);
    if (!vx::FileWriteAt(file, 0, header.data(), layout.blockSize)) {
        return Finish(r, RepairStatus::kIoError, "cut, but writing the header failed");
    }
    CWindowReader again(file, walk.moviEnd);
    Walk written;
    if (!WriteTail(file, again, layout, fccHandler, walk, damaged, &written)) {
        return Finish(r, RepairStatus::kIoError, "cut, but writing the index failed");
    }
    if (!SameWalk(walk, written)) return Finish(r, RepairStatus::kIoError, "the file changed during the repair");
    // The repaired bytes on the disk before the final name, as the writer does it.
    if (!vx::SyncFileData(file)) return Finish(r, RepairStatus::kIoError, "repaired, but the sync to disk failed");
    step(RepairStep::kBeforeRename);
    const vx::FsRenameResult renamed = folder.RenameFile(file, name, finalName);
    if (renamed != vx::FsRenameResult::kRenamed) {
        return Finish(r, RepairStatus::kIoError, "repaired, but the rename to " + r.finalPath + " failed");
    }
    folder.Sync();
    r.status = RepairStatus::kRepaired;
    r.message = "kept " + CountText(r) + "; dropped " + std::to_string(r.droppedBytes) + " bytes";
    if (walk.damaged > 0) r.message += " at " + std::to_string(walk.damaged) + " damaged places and the end";
    r.message += "; renamed to " + r.finalPath;
    return r;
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
