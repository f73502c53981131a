// The idx1 index collected while one AVI file is written: an entry per chunk, in file order, each with the
// chunk's real place after "movi". A list of nodes, so that a long file needs no large block before its
// end. No lock: the writer serialises every call.
#pragma once

#include <cstdint>
#include <memory>

#include "record/AviHeader.h"

namespace vx::avi {

// Bytes a chunk of this data length takes in the movi list: its head, its data and the pad byte that keeps
// the next chunk on an even offset (readers that walk the file rather than the index rely on it).
constexpr std::int64_t ChunkSpan(std::int64_t length) { return 8 + length + (length & 1); }

}  // namespace vx::avi

// One node of the index.
struct AVI_IDX1_NODE {
    AVI_IDX1_ENTRY entry{};
    std::unique_ptr<AVI_IDX1_NODE> next;
};

class CAviIndex {
public:
    CAviIndex() = default;
    ~CAviIndex() { Free(); }
    CAviIndex(const CAviIndex&) = delete;
    CAviIndex& operator=(const CAviIndex&) = delete;

    // The entry of the chunk of this data length that follows the last one. false when the node's memory
    // was not there: the chunk is in the file all the same, and the next entry is placed after it.
    bool Add(std::uint32_t ckid, std::uint32_t flags, std::uint32_t length);
    // Entries added since Clear, and their bytes in the idx1 chunk (16 each); Free keeps both.
    std::int32_t Count() const { return m_count; }
    std::int32_t Size() const { return m_size; }
    bool HasHead() const { return m_head != nullptr; }
    bool HasTail() const { return m_tail != nullptr; }
    // Writes at most max entries, 16 bytes each, to out; false when the list held more than max.
    bool CopyTo(std::uint8_t* out, std::int32_t max) const;
    // Frees the entries and keeps the counts: the file's final header still declares its idx1 size.
    void Free();
    // A new file: no entries, and the counts start again.
    void Clear();

private:
    std::unique_ptr<AVI_IDX1_NODE> m_head;
    AVI_IDX1_NODE* m_tail = nullptr;  // last node of the list (not owned)
    std::int32_t m_count = 0;
    std::int32_t m_size = 0;
    std::uint32_t m_gap = 0;  // bytes of chunks since the last entry that got none
};
