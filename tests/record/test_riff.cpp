/*
 * Turns the bytes of an AVI file into a tree of chunks and answers questions about it. Parse, and
 * ParseFile once the file is open, lead to ParseRoot, which checks the head and hands the rest to
 * the recursive ParseChildren; problems collect in m_errors while the part parsed so far stays in
 * the tree. The lookups walk that finished tree, and CheckIndex compares the idx1 entries with the
 * movi chunks. Chunks hold positions in m_bytes, not copies, so their contents are read through
 * U32, Text and the like.
 */
#include "test_riff.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vx::test::riff {

namespace {

// Visits a chunk before its children, which gives file order. A match does not stop the descent,
// so a list nested in another of the same name is found too. The pointers lead into the tree and
// hold only while it lives.
void CollectByName(const Chunk& c, const std::string& name, std::vector<const Chunk*>& out) {
    if (c.Name() == name) {
        out.push_back(&c);
    }
    for (const Chunk& child : c.children) {
        CollectByName(child, name, out);
    }
}

}  // namespace

CRiffFile CRiffFile::Parse(std::vector<std::uint8_t> bytes, Options options) {
    CRiffFile f;
    f.m_bytes = std::move(bytes);
    // Parsing reads the options, so they must be in place before ParseRoot runs.
    f.m_options = options;
    f.ParseRoot();
    return f;
}

CRiffFile CRiffFile::Parse(const std::uint8_t* p, std::size_t n, Options options) {
    return Parse(std::vector<std::uint8_t>(p, p + n), options);
}

CRiffFile CRiffFile::ParseFile(const std::string& path, Options options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        CRiffFile f;
        // m_root keeps its empty id here, by which Find knows that there is no tree.
        f.m_errors.push_back("cannot open " + path);
        return f;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(std::move(bytes), options);
}

std::string CRiffFile::ErrorText() const {
    std::string s;
    for (const std::string& e : m_errors) {
        s += e;
        s += '\n';
    }
    return s;
}

void CRiffFile::Error(const std::string& what, std::size_t at) {
    std::ostringstream s;
    s << what << " at offset " << at;
    m_errors.push_back(s.str());
}

void CRiffFile::ParseRoot() {
    const std::size_t n = m_bytes.size();
    // Id, size and form type take 4 bytes each; past this check the three reads below lie inside
    // the buffer.
    if (n < 12) {
        Error("shorter than a RIFF head", 0);
        return;
    }
    m_root.id = FourCC(0);
    m_root.size = U32(4);
    m_root.data = 8;
    m_root.type = FourCC(8);
    if (m_root.id != "RIFF") {
        Error("no RIFF id", 0);
        return;
    }
    if (m_root.size < 4) {
        Error("RIFF size below 4", 4);
        return;
    }
    // The size counts from offset 8: a file of 100 bytes stores 92, and End() gives 8 + 92 = 100.
    std::size_t end = m_root.End();
    if (end > n) {
        Error("RIFF size runs past the end of the data", 4);
        // Parsing goes on with the bytes that are there; the clamp keeps it from looking for
        // children past the buffer.
        end = n;
    } else if (end < n && !m_options.allow_trailing) {
        Error("bytes after the RIFF chunk", end);
    }
    ParseChildren(m_root, m_root.ContentStart(), end, false);
}

void CRiffFile::ParseChildren(Chunk& parent, std::size_t begin, std::size_t end, bool in_movi) {
    std::size_t pos = begin;
    while (pos < end) {
        const std::size_t left = end - pos;
        // Fewer than 8 bytes cannot hold a chunk head, so at the end of movi they are taken as
        // padding instead of a cut-off chunk.
        if (in_movi && left < 8) {
            // The movi data ends with its padding to a multiple of 4.
            for (std::size_t i = pos; i < end; ++i) {
                if (m_bytes[i] != 0xFF) {
                    Error("movi padding byte is not 0xFF", i);
                }
            }
            if (left > 3) {
                Error("more than 3 trailing bytes in movi", pos);
            }
            m_movi_padding = left;
            return;
        }
        if (left < 8) {
            Error("chunk head cut off by its parent's end", pos);
            return;
        }
        Chunk c;
        c.offset = pos;
        c.id = FourCC(pos);
        c.size = U32(pos + 4);
        c.data = pos + 8;
        // At least 8 bytes are left here, so end - c.data cannot wrap, while adding the size to
        // the position could where size_t has 32 bits. The check also keeps c.End() inside the
        // parent for the recursion below.
        if (c.size > end - c.data) {
            Error("chunk '" + c.id + "' runs past its parent's end", pos);
            return;
        }
        if (c.IsList()) {
            if (c.size < 4) {
                Error("list size below 4", pos + 4);
                return;
            }
            c.type = FourCC(c.data);
            // An error inside the list ends only that list; this loop goes on behind it, as its
            // end is already known.
            ParseChildren(c, c.ContentStart(), c.End(), c.type == "movi");
        }
        pos = c.End();
        const bool pads = !in_movi || m_options.pad_movi_chunks;
        // The size does not count the pad byte: data at 100 with size 5 ends at 105, the pad sits
        // there and the next chunk starts at 106.
        if (pads && (c.size & 1u) != 0) {
            if (pos >= end) {
                Error("pad byte of '" + c.id + "' missing at its parent's end", pos);
            } else {
                if (in_movi && m_bytes[pos] != 0) Error("pad byte of '" + c.id + "' is not 0", pos);
                ++pos;
            }
        }
        if (c.id == "idx1" && c.size % 16 != 0) {
            Error("idx1 size is not a multiple of 16", c.offset + 4);
        }
        parent.children.push_back(std::move(c));
    }
}

const Chunk* CRiffFile::Find(const std::string& path) const {
    // Without this, an empty path would return the empty root of a file that was never parsed.
    if (!m_errors.empty() && m_root.id.empty()) {
        return nullptr;
    }
    const Chunk* cur = &m_root;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string part = path.substr(start, slash - start);
        // For "strl[1]" the index becomes 1 and the part shrinks to "strl"; the first strl lowers
        // the index to 0 and the second is taken. Without brackets the first match wins.
        std::size_t index = 0;
        const std::size_t bracket = part.find('[');
        if (bracket != std::string::npos) {
            index = static_cast<std::size_t>(std::stoul(part.substr(bracket + 1)));
            part.resize(bracket);
        }
        const Chunk* next = nullptr;
        for (const Chunk& child : cur->children) {
            if (child.Name() == part) {
                if (index == 0) {
                    next = &child;
                    break;
                }
                --index;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        cur = next;
        // Behind the last part slash equals path.size(), so start passes the end and the loop
        // stops.
        start = slash + 1;
    }
    return cur;
}

std::vector<const Chunk*> CRiffFile::FindAll(const std::string& name) const {
    std::vector<const Chunk*> out;
    CollectByName(m_root, name, out);
    return out;
}

std::vector<const Chunk*> CRiffFile::MoviChunks() const {
    std::vector<const Chunk*> out;
    if (const Chunk* movi = Find("movi")) {
        for (const Chunk& c : movi->children) {
            out.push_back(&c);
        }
    }
    return out;
}

std::size_t CRiffFile::MoviBase() const {
    const Chunk* movi = Find("movi");
    return movi != nullptr ? movi->data : 0;
}

std::vector<Idx1Entry> CRiffFile::Index() const {
    std::vector<Idx1Entry> out;
    const Chunk* idx = Find("idx1");
    if (idx == nullptr) {
        return out;
    }
    // A last piece shorter than 16 bytes is left out: 40 bytes give two entries.
    for (std::size_t at = idx->data; at + 16 <= idx->End(); at += 16) {
        Idx1Entry e;
        e.ckid = FourCC(at);
        e.flags = U32(at + 4);
        e.offset = U32(at + 8);
        e.length = U32(at + 12);
        out.push_back(e);
    }
    return out;
}

std::string CRiffFile::CheckIndex() const {
    const std::vector<Idx1Entry> index = Index();
    std::vector<const Chunk*> chunks = MoviChunks();
    // JUNK chunks fill space and are never indexed.
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const Chunk* c) { return c->id == "JUNK"; }),
                 chunks.end());
    std::ostringstream s;
    if (index.size() != chunks.size()) {
        s << index.size() << " index entries for " << chunks.size() << " movi chunks; ";
    }
    const std::size_t base = MoviBase();
    // Entries and chunks are paired by position, so one missing entry can also show as mismatches
    // in the pairs behind it.
    for (std::size_t i = 0; i < index.size() && i < chunks.size(); ++i) {
        const Idx1Entry& e = index[i];
        const Chunk& c = *chunks[i];
        // The first chunk right behind the "movi" fourcc has the relative offset 4, because the
        // base is the fourcc itself.
        if (base + e.offset != c.offset || e.ckid != c.id || e.length != c.size) {
            s << "entry " << i << " (" << e.ckid << " at " << e.offset << ", " << e.length
              << " bytes) does not match chunk " << c.id << " at " << (c.offset - base) << ", " << c.size << " bytes; ";
        }
    }
    return s.str();
}

std::uint32_t CRiffFile::U32(std::size_t at) const {
    // The first test must come first: it keeps the subtraction from wrapping when at lies past the
    // end.
    if (at > m_bytes.size() || m_bytes.size() - at < 4) {
        return 0;
    }
    const std::uint8_t* p = m_bytes.data() + at;
    // Little-endian whatever the host: the bytes 10 27 00 00 give 0x2710, which is 10000.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t CRiffFile::U16(std::size_t at) const {
    if (at > m_bytes.size() || m_bytes.size() - at < 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8));
}

std::uint8_t CRiffFile::U8(std::size_t at) const { return at < m_bytes.size() ? m_bytes[at] : 0; }

std::string CRiffFile::FourCC(std::size_t at) const { return Text(at, 4); }

// All or nothing: a range that is partly outside gives "", not a shortened text. Zero bytes inside
// the range are kept.
std::string CRiffFile::Text(std::size_t at, std::size_t n) const {
    if (at > m_bytes.size() || m_bytes.size() - at < n) {
        return std::string();
    }
    return std::string(m_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       m_bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}

}  // namespace vx::test::riff
