// Reading a recorder's file for its repair: the header block layouts it writes, a window over the file, and
// the walk over the movi data that finds every whole chunk and each damaged place (see AviRepair.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "record/AviHeader.h"
#include "record/AviRepair.h"

namespace vx::avi::walk {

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
// What a file is read through: the repair's memory does not grow with the file.
constexpr std::size_t kWindowBytes = 1024 * 1024;
// What the checks of a chunk's neighbourhood (the byte behind it, the head that follows) read through: a
// window of their own, so that the walk's window is never moved away from where it reads, and small, so that
// checks that jump about (crafted lengths) cost little each.
constexpr std::size_t kProbeBytes = 64;

inline bool IsFcc(const std::uint8_t* p, const char (&s)[5]) { return vx::GetLE32(p) == MakeFourCC(s); }

// Reads a file through one window that moves with the reads; reads past the end simply give fewer bytes.
// Every byte read is counted in *readCount (when given).
class CWindowReader {
public:
    CWindowReader(const vx::CFileHandle& file, std::uint64_t end, std::size_t window = kWindowBytes,
                  std::uint64_t* readCount = nullptr)
        : m_file(file), m_end(end), m_window(window), m_buf(new std::uint8_t[window]), m_read_count(readCount) {}

    // Makes up to n (at most the window's size) bytes at offset available at *p; returns how many are.
    std::size_t At(std::uint64_t offset, std::size_t n, const std::uint8_t** p) {
        n = std::min(n, m_window);
        if (offset >= m_end) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_end - offset));
        if (offset < m_start || offset + n > m_start + m_have) {
            m_start = offset;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_window, m_end - offset));
            if (!vx::FileReadAt(m_file, offset, m_buf.get(), want, &m_have)) {
                m_failed = true;
                m_have = 0;
            }
            if (m_read_count != nullptr) *m_read_count += m_have;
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
    const vx::CFileHandle& File() const { return m_file; }
    std::uint64_t* ReadCount() const { return m_read_count; }

private:
    const vx::CFileHandle& m_file;
    std::uint64_t m_end;
    std::size_t m_window;
    std::unique_ptr<std::uint8_t[]> m_buf;
    std::uint64_t* m_read_count;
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

inline bool RecognizeLayout(const std::uint8_t* h, std::size_t n, Layout* out) {
    if (n < AVI_FILE_HEADER_VIDEO::kSize) return false;
    using namespace vx::avi;
    if (!IsFcc(h, "RIFF") || !IsFcc(h + kRiffType, "AVI ") || !IsFcc(h + kHdrlList, "LIST") ||
        !IsFcc(h + kHdrlType, "hdrl") || !IsFcc(h + kAvihId, "avih") || !IsFcc(h + kVideoStrlType, "strl") ||
        !IsFcc(h + kVideoStrhId, "strh") || !IsFcc(h + kVideoStrhType, "vids")) {
        return false;
    }
    const std::uint32_t streams = vx::GetLE32(h + kAvihStreams);
    if (streams == 2) {
        if (n < AVI_FILE_HEADER_AV::kSize || !IsFcc(h + kAudioStrhId, "strh") || !IsFcc(h + kAudioStrhType, "auds")) {
            return false;
        }
        *out = {static_cast<std::uint32_t>(AVI_FILE_HEADER_AV::kSize), true, vx::avi::kMoviListSizeAtAV};
    } else if (streams == 1) {
        *out = {static_cast<std::uint32_t>(AVI_FILE_HEADER_VIDEO::kSize), false, vx::avi::kMoviListSizeAtVideo};
    } else {
        return false;
    }
    const std::uint32_t moviHead = out->moviSizeAt - 4;
    return IsFcc(h + moviHead, "LIST") && IsFcc(h + moviHead + 8, "movi");
}

inline std::uint32_t PaddingFor(std::uint64_t moviBytes) { return static_cast<std::uint32_t>((4 - moviBytes % 4) % 4); }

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
// Its decisions may look at bytes behind the last chunk it keeps. It reads each byte of the file a bounded
// number of times, whatever the data: the checks of a place go through a reader of their own.
class CChunkWalker {
public:
    CChunkWalker(CWindowReader& in, const Layout& layout, std::uint32_t fccHandler)
        : m_in(in),
          m_probe(in.File(), in.End(), kProbeBytes, in.ReadCount()),
          m_layout(layout),
          m_fcc(fccHandler),
          m_pos(layout.blockSize) {}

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
        if (m_probe.At(at, pad + 4, &b) < pad + 4) return false;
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
            const bool atEnd = m_probe.At(end, 1, &b) == 0;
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
        if (!m_probe.U32(at, &id)) return true;
        return Ours(id) || IsIndexHere(at);
    }

    // Whether damage plainly begins at `at` rather than before it, in the chunk whose data ends at dataEnd:
    // a head whose id alone was hit (its length still leads to a head or the end), or a block of zeros that
    // the chunk's last data byte is not part of (dataEnd 0: the chunk has no data).
    bool DamageBeginsAt(std::uint64_t at, std::uint64_t dataEnd) {
        std::uint32_t length = 0;
        if (m_probe.U32(at + 4, &length)) {
            for (std::uint64_t pad = 0; pad <= (length & 1u); ++pad) {
                const std::uint64_t q = at + 8 + length + pad;
                if (q <= m_in.End() && FollowedWell(q)) return true;
            }
        }
        const std::uint8_t* b = nullptr;
        constexpr std::size_t kZeros = 16;  // more than compressed frame data holds in a row
        if (m_probe.At(at, kZeros, &b) < kZeros || !std::all_of(b, b + kZeros, [](std::uint8_t v) { return v == 0; })) {
            return false;
        }
        const std::uint8_t* last = nullptr;
        if (dataEnd == 0) return true;  // a chunk without data
        return m_probe.At(dataEnd - 1, 1, &last) == 1 && last[0] != 0;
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
            if (m_probe.At(m_pos + 8 + length, 1, &b) == 1) m_pads = b[0] == 0 ? Pads::kYes : Pads::kNo;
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
    CWindowReader m_probe;  // for the checks of a place, so that m_in stays where the walk reads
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
    std::uint64_t audioBytes = 0;    // payload of the audio chunks kept
    std::uint32_t largestVideo = 0;  // data bytes of the largest chunk kept of each stream
    std::uint32_t largestAudio = 0;
    std::uint64_t moviEnd = 0;   // file offset behind the last chunk kept (its pad byte included)
    std::uint64_t indexAt = 0;   // where an idx1 chunk starts behind the chunks (0: none)
    Pads pads = Pads::kUnknown;  // whether odd chunks carry a pad byte, as far as the walk saw
    std::uint32_t Entries() const { return videoChunks + audioChunks; }
};

inline void Count(Walk& w, const Piece& p) {
    if (p.kind == Piece::kDamage) {
        ++w.damaged;
        w.damagedBytes += p.span;
    } else if (p.id == kFcc00dc) {
        ++w.videoChunks;
        if (p.key) ++w.keyFrames;
        w.largestVideo = std::max(w.largestVideo, p.length);
    } else if (p.id == kFcc01wb) {
        ++w.audioChunks;
        w.audioBytes += p.length;
        w.largestAudio = std::max(w.largestAudio, p.length);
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

inline AVI_IDX1_ENTRY EntryOf(const Piece& p, const Layout& layout) {
    AVI_IDX1_ENTRY e{};
    e.ckid = p.id;
    e.dwFlags = p.id == kFcc00dc ? (p.key ? kKeyFlag : 0) : kKeyFlag;
    e.dwChunkOffset = static_cast<std::uint32_t>(p.at - (layout.blockSize - 4));  // counted from "movi"
    e.dwChunkLength = p.length;
    return e;
}

}  // namespace vx::avi::walk
