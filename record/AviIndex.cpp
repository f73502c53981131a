// The idx1 index of a file being written.
#include "record/AviIndex.h"

#include <new>
#include <utility>

bool CAviIndex::Add(std::uint32_t ckid, std::uint32_t flags, std::uint32_t length) {
    std::unique_ptr<AVI_IDX1_NODE> node(new (std::nothrow) AVI_IDX1_NODE());
    if (!node) {
        m_gap += static_cast<std::uint32_t>(vx::avi::ChunkSpan(length));
        return false;
    }
    node->entry.ckid = ckid;
    node->entry.dwFlags = flags;
    node->entry.dwChunkLength = length;
    // Each chunk's real place after "movi": the previous one's, its head, its data and its pad byte. The
    // entry's length stays the data length without the pad.
    node->entry.dwChunkOffset =
        (m_tail == nullptr ? 4u
                           : m_tail->entry.dwChunkOffset +
                                 static_cast<std::uint32_t>(vx::avi::ChunkSpan(m_tail->entry.dwChunkLength))) +
        m_gap;
    m_gap = 0;
    AVI_IDX1_NODE* const added = node.get();
    if (m_tail == nullptr) {
        m_head = std::move(node);
    } else {
        m_tail->next = std::move(node);
    }
    m_tail = added;
    m_count += 1;
    m_size += static_cast<std::int32_t>(AVI_IDX1_ENTRY::kSize);
    return true;
}

bool CAviIndex::CopyTo(std::uint8_t* out, std::int32_t max) const {
    std::int32_t copied = 0;
    for (const AVI_IDX1_NODE* node = m_head.get(); node != nullptr; node = node->next.get()) {
        if (copied >= max) return false;
        node->entry.WriteTo(out + AVI_IDX1_ENTRY::kSize * static_cast<std::size_t>(copied));
        ++copied;
    }
    return true;
}

void CAviIndex::Free() {
    // One node at a time: letting the chain's destructors recurse would overflow the stack on long files.
    while (m_head) m_head = std::move(m_head->next);
    m_tail = nullptr;
}

void CAviIndex::Clear() {
    Free();
    m_count = 0;
    m_size = 0;
    m_gap = 0;
}
