/*
 * Walks the storage tree root/camera/day/file through folder handles, to list the recordings in it
 * or to delete one. The listing skips a camera or day folder that does not open, fills a
 * CStoredFile for each recording name and sorts the lot at the end. Removal keeps nothing from the
 * listing but the names: it opens each folder again, so a list that has gone stale ends in a
 * result and a reason.
 */
#include "tools/service/StoredFiles.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/Folder.h"
#include "tools/service/Layout.h"

namespace vx::service {

namespace {

// Counted as 12 bytes of RIFF header, 12 of the LIST header and 8 of the avih chunk's own header.
// The later field ends at 48 + 4 = 52, the size of the buffer read below.
constexpr std::uint64_t kMicroSecPerFrameAt = 32;  // the main AVI header's fields, from the file's start
constexpr std::uint64_t kTotalFramesAt = 48;

// Little-endian, lowest byte first: 40 9C 00 00 gives 0x9C40 = 40000. The caller keeps at + 3
// below 52.
std::uint32_t U32At(const std::array<std::uint8_t, 52>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void ReadHeader(const vx::CFolder& day, CStoredFile& f) {
    vx::CFileHandle file;
    if (day.OpenFile(f.m_name, &file) != vx::FsOpenResult::kOpened) return;
    std::uint64_t length = 0;
    // Set before the header is looked at, so a file too short or without the RIFF mark still shows
    // its size, with 0 frames and 0 seconds.
    if (vx::FileGetLength(file, &length)) f.m_bytes = length;
    std::array<std::uint8_t, 52> head{};
    std::size_t got = 0;
    if (!vx::FileReadAt(file, 0, head.data(), head.size(), &got) || got != head.size()) return;
    if (head[0] != 'R' || head[1] != 'I' || head[2] != 'F' || head[3] != 'F') return;
    f.m_frames = U32At(head, kTotalFramesAt);
    // 250 frames of 40000 microseconds each give 10.0 s. The cast comes first so that the product
    // is taken in double.
    f.m_seconds = static_cast<double>(f.m_frames) * U32At(head, kMicroSecPerFrameAt) / 1e6;
}

void ListDay(const vx::CFolder& day, const std::string& camera, const std::string& dayName, bool withHeader,
             std::vector<CStoredFile>& out) {
    std::vector<vx::FsEntry> entries;
    std::string error;
    day.List(&entries, &error);
    for (const vx::FsEntry& e : entries) {
        if (e.kind != vx::FsEntryKind::kFile || !IsRecordingName(e.name)) continue;
        CStoredFile f;
        f.m_camera = camera;
        f.m_day = dayName;
        f.m_name = e.name;
        // A name that yields no time gets 0 and so sorts before the dated ones.
        f.m_begin = BeginTimeOf(dayName, e.name).value_or(0);
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::path(day.Path()) / e.name;
        // The listing said it is a file: a link put there since is only read for its time and size here.
        const auto written = std::filesystem::last_write_time(path, ec);
        if (!ec) {
            // The file clock may count from another epoch than time_t, so only the distance from
            // now is carried over: a file written 90 s ago gives -90, and m_end becomes the
            // present time less 90. When the time cannot be read, m_end stays 0.
            const auto since = written - std::filesystem::file_time_type::clock::now();
            f.m_end = std::time(nullptr) + std::chrono::duration_cast<std::chrono::seconds>(since).count();
        }
        if (withHeader) {
            ReadHeader(day, f);
        } else {
            const auto size = std::filesystem::file_size(path, ec);
            f.m_bytes = ec ? 0 : size;
        }
        out.push_back(std::move(f));
    }
}

}  // namespace

std::vector<CStoredFile> ListStoredFiles(const std::string& root, const std::vector<std::string>& cameras,
                                         bool withHeader) {
    std::vector<CStoredFile> out;
    vx::CFolder top;
    if (!top.Open(root)) return out;
    for (const std::string& camera : cameras) {
        vx::CFolder cam;
        if (top.OpenFolder(camera, &cam) != vx::FsOpenResult::kOpened) continue;
        std::vector<vx::FsEntry> days;
        std::string error;
        cam.List(&days, &error);
        for (const vx::FsEntry& d : days) {
            if (d.kind != vx::FsEntryKind::kFolder || !IsDayName(d.name)) continue;
            vx::CFolder day;
            if (cam.OpenFolder(d.name, &day) != vx::FsOpenResult::kOpened) continue;
            ListDay(day, camera, d.name, withHeader, out);
        }
    }
    std::sort(out.begin(), out.end(), [](const CStoredFile& a, const CStoredFile& b) {
        // std::sort keeps no order among equals, so files begun in the same second on several
        // cameras are ordered by path.
        if (a.m_begin != b.m_begin) return a.m_begin < b.m_begin;
        return a.RelativePath() < b.RelativePath();
    });
    return out;
}

ERemoveResult RemoveStoredFile(const std::string& root, const CStoredFile& file, std::string* why) {
    // Checked before a folder is opened, since these names become parts of the path. The reason is
    // written on each outcome except kRemoved.
    if (!IsRecordingName(file.m_name) || !IsDayName(file.m_day)) {
        *why = "not a name of ours";
        return ERemoveResult::kRefused;
    }
    vx::CFolder top;
    vx::CFolder cam;
    vx::CFolder day;
    if (!top.Open(root) || top.OpenFolder(file.m_camera, &cam) != vx::FsOpenResult::kOpened ||
        cam.OpenFolder(file.m_day, &day) != vx::FsOpenResult::kOpened) {
        *why = "its folder is gone or is a link";
        return ERemoveResult::kGone;
    }
    vx::CFileHandle handle;
    switch (day.OpenFile(file.m_name, &handle)) {
        case vx::FsOpenResult::kOpened: break;
        case vx::FsOpenResult::kFailed: *why = "gone"; return ERemoveResult::kGone;
        case vx::FsOpenResult::kLink: *why = "a link"; return ERemoveResult::kRefused;
        case vx::FsOpenResult::kForeignOwner: *why = "another user's"; return ERemoveResult::kRefused;
        default: *why = "not a plain file with one name"; return ERemoveResult::kRefused;
    }
    // A writer holds its lock until its file has its final name: a locked file is still being written.
    if (vx::FsTryLockFile(handle) != vx::FsLockResult::kLocked) {
        *why = "in use";
        return ERemoveResult::kRefused;
    }
    if (!day.RemoveFile(handle, file.m_name)) {
        *why = "its name no longer names that file";
        return ERemoveResult::kRefused;
    }
    return ERemoveResult::kRemoved;
}

}  // namespace vx::service
