/*
 * Makes the folder a run records into, proves by a trial write that it takes files, and reports
 * the free space of its volume. The outer folder is made by its path; each level below it is
 * opened through the folder object of the level above. The first failure ends the walk and comes
 * back as a sentence for the operator, while an empty string means success all the way down.
 */
#include "tools/session/StorageFolder.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Folder.h"
#include "platform/Random.h"

namespace fs = std::filesystem;

namespace vx::tool {

namespace {

// Why a level below out cannot be used; empty when it was opened.
std::string LevelProblem(vx::FsOpenResult opened, const std::string& path) {
    switch (opened) {
        case vx::FsOpenResult::kOpened: return {};
        case vx::FsOpenResult::kLink: return "storage folder " + path + " is a symbolic link; refused";
        case vx::FsOpenResult::kForeignOwner:
            return "storage folder " + path + " belongs to another user, in a folder others may write; refused";
        case vx::FsOpenResult::kNotPlainFile: return "storage folder " + path + " is not a folder";
        case vx::FsOpenResult::kInUse:
        case vx::FsOpenResult::kFailed: break;
    }
    return "cannot create storage folder " + path;
}

// Whether a new file can be written into the folder: one under a name nobody can guess, so that nothing
// planted in the folder is ever opened, followed or cut.
bool TakesANewFile(const vx::CFolder& folder) {
    const std::string probe = ".vexmora-record-write-test-" + vx::RandomHex(8);
    vx::CFileHandle file;
    if (folder.CreateNewFile(probe, true, &file) != vx::FsCreateResult::kCreated) return false;
    // The result is kept until the probe is removed, so a failed write, as on a full volume, still
    // goes through the removal.
    const bool written = vx::FileWriteAt(file, 0, "x", 1);
    (void)folder.RemoveFile(file, probe);
    return written;
}

}  // namespace

std::string PrepareStorageFolder(const std::string& out, const std::string& folder) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return "cannot create storage folder " + out + ": " + ec.message();
    vx::CFolder at;
    if (!at.Open(out)) return "storage folder " + out + " is not a folder";
    // Compares the texts only, without asking the disk: "/rec/input-1/stream-2" below "/rec" gives
    // "input-1/stream-2", and "/rec" itself gives ".", which the loop skips.
    const fs::path below = fs::path(folder).lexically_relative(out);
    for (const fs::path& level : below) {
        const std::string name = level.string();
        if (name == "." || name.empty()) continue;
        // "/other" against "/rec" gives "../other", so it stops here before any level is made.
        if (name == "..") return "storage folder " + folder + " is not inside " + out;
        vx::CFolder next;
        const std::string problem = LevelProblem(at.OpenOrCreateFolder(name, false, &next), at.PathOf(name));
        if (!problem.empty()) return problem;
        // The level just opened becomes the parent of the next one; after the loop, at is the
        // folder the probe must go into.
        at = std::move(next);
    }
    if (!TakesANewFile(at)) return "storage folder " + folder + " is not writable";
    return {};
}

std::uint64_t AvailableBytes(const std::string& folder) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    return ec ? UINT64_MAX : static_cast<std::uint64_t>(space.available);
}

}  // namespace vx::tool
