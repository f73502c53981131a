// The parts of the durable writes that are the same on every platform: the test seam, the write through
// the C runtime's stream, the rename.
#include "platform/Durable.h"

#include <atomic>

#include "platform/Folder.h"

namespace vx {

namespace {

std::atomic<IDurableProbe*> g_probe{nullptr};

}  // namespace

void SetDurableProbeForTesting(IDurableProbe* probe) { g_probe.store(probe); }

bool DurableStepAllowed(DurableStep step, const void* stream, const std::string& path) {
    IDurableProbe* const probe = g_probe.load();
    return probe == nullptr || probe->Allow(step, stream, path);
}

bool WriteThrough(std::FILE* stream, const void* data, std::size_t size) {
    if (stream == nullptr || !DurableStepAllowed(DurableStep::kWrite, stream, std::string())) return false;
    if (size > 0 && (data == nullptr || std::fwrite(data, 1, size, stream) != size)) return false;
    return std::fflush(stream) == 0;
}

FsRenameResult RenameFinished(const std::string& from, const std::string& to) {
    if (!DurableStepAllowed(DurableStep::kRename, nullptr, from)) return FsRenameResult::kFailed;
    return FsRenameNoReplace(from, to);
}

FsRenameResult RenameFinished(const CFolder& folder, const std::string& from, const std::string& to) {
    if (!DurableStepAllowed(DurableStep::kRename, nullptr, folder.PathOf(from))) return FsRenameResult::kFailed;
    return folder.Rename(from, to);
}

}  // namespace vx
