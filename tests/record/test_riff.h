// A small RIFF/AVI reader for tests: parses a byte buffer or a file into a tree of chunks and lists with
// their offsets, sizes and ids, and checks that every size adds up. It never throws and never reads
// outside the buffer; every inconsistency becomes a line in Errors().
//
// Rules it checks:
// - the buffer starts with a RIFF chunk whose size covers exactly the rest of the buffer;
// - every list holds its type and children that fill it exactly; every chunk lies inside its parent;
// - an odd-sized chunk is followed by one pad byte (as RIFF wants), which is 0 inside the movi list; with
//   pad_movi_chunks false (files of older recorders) movi chunks follow each other without pad bytes;
//   up to 3 trailing bytes of 0xFF may end the movi data (the padding to a multiple of 4);
// - an idx1 chunk's size is a multiple of 16.
//
// Typical use:
//   vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(path);
//   ASSERT_TRUE(f.Ok()) << f.ErrorText();
//   const vx::test::riff::Chunk* strf = f.Find("hdrl/strl[1]/strf");
//   EXPECT_EQ(f.U16(strf->data), 7);  // wFormatTag
//   for (const vx::test::riff::Chunk* c : f.MoviChunks()) { ... }
//   EXPECT_EQ(f.CheckIndex(), "");
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::test::riff {

struct Chunk {
    std::string id;          // "RIFF", "LIST" or the chunk's own id
    std::string type;        // the form or list type for RIFF and LIST; empty for a plain chunk
    std::size_t offset = 0;  // position of the id in the buffer
    std::uint32_t size = 0;  // the size field as stored
    std::size_t data = 0;    // position of the first byte after the size field (a list's type is there)
    std::vector<Chunk> children;

    bool IsList() const { return id == "RIFF" || id == "LIST"; }
    // The name a path uses: the type of a list, the id of a chunk.
    const std::string& Name() const { return IsList() ? type : id; }
    // One past the last byte the size counts (pad byte not included).
    std::size_t End() const { return data + size; }
    // Where a list's children start.
    std::size_t ContentStart() const { return data + 4; }
};

struct Idx1Entry {
    std::string ckid;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;  // from the "movi" fourcc
    std::uint32_t length = 0;
};

struct Options {
    bool pad_movi_chunks = true;  // false: odd chunks in movi carry no pad byte (older recorders)
    bool allow_trailing = false;  // true: bytes after the RIFF chunk are no error
};

class CRiffFile {
public:
    static CRiffFile Parse(std::vector<std::uint8_t> bytes, Options options = {});
    static CRiffFile Parse(const std::uint8_t* p, std::size_t n, Options options = {});
    // A file that cannot be read gives an error and an empty tree.
    static CRiffFile ParseFile(const std::string& path, Options options = {});

    bool Ok() const { return m_errors.empty(); }
    const std::vector<std::string>& Errors() const { return m_errors; }
    std::string ErrorText() const;  // all errors, one per line

    const Chunk& Root() const { return m_root; }
    // Slash-separated names below the RIFF chunk, each optionally with a 0-based index among the
    // siblings of that name: "hdrl/avih", "hdrl/strl[1]/strf", "INFO/ISFT", "movi", "idx1".
    // "" is the root. Null when absent.
    const Chunk* Find(const std::string& path) const;
    // Every chunk (and list) of that name anywhere in the tree, in file order.
    std::vector<const Chunk*> FindAll(const std::string& name) const;

    // The chunks of the movi list in file order (empty without a movi list).
    std::vector<const Chunk*> MoviChunks() const;
    // Position of the "movi" fourcc, the base of idx1 offsets; 0 without a movi list.
    std::size_t MoviBase() const;
    // Trailing 0xFF bytes that end the movi data.
    std::size_t MoviPadding() const { return m_movi_padding; }

    // Entries of the idx1 chunk (empty without one).
    std::vector<Idx1Entry> Index() const;
    // "" when every idx1 entry names, in order, the movi chunk at its offset with its id and length and
    // there is one entry per movi chunk; else what is wrong.
    std::string CheckIndex() const;

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    // Reads inside the buffer; outside it they give 0 / "" (and never fail).
    std::uint32_t U32(std::size_t at) const;
    std::uint16_t U16(std::size_t at) const;
    std::uint8_t U8(std::size_t at) const;
    std::string FourCC(std::size_t at) const;
    std::string Text(std::size_t at, std::size_t n) const;

private:
    void ParseRoot();
    // Parses children of [begin, end) into parent; in_movi: movi rules.
    void ParseChildren(Chunk& parent, std::size_t begin, std::size_t end, bool in_movi);
    void Error(const std::string& what, std::size_t at);

    std::vector<std::uint8_t> m_bytes;
    Options m_options;
    Chunk m_root;
    std::vector<std::string> m_errors;
    std::size_t m_movi_padding = 0;
};

}  // namespace vx::test::riff
