// The storage check run before every recording and before every file of a running recording.
#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "control/ResultCodes.h"
#include "control/StorageSeam.h"
#include "control/VexmoraCtrl.h"
#include "platform/Bstr.h"
#include "platform/Storage.h"
#include "trace/debug_util.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

std::atomic<vx::control::FreeBytesQueryFn> g_freeBytesQuery{nullptr};

bool QueryFreeBytes(const std::string& location, std::uint64_t* pFreeBytes) {
    const vx::control::FreeBytesQueryFn fn = g_freeBytesQuery.load();
    return fn != nullptr ? fn(location, pFreeBytes) : vx::StorageFreeBytes(location, pFreeBytes);
}

}  // namespace

void vx::control::SetFreeBytesQueryForTesting(FreeBytesQueryFn fn) { g_freeBytesQuery.store(fn); }

int CVexmoraCtrl::CheckDiskFreeSpace(BSTR path) {
    // Touches no member: record threads run it on their own threads, without the control's lock.
    try {
        bool isNull = false;
        bool exact = true;
        const std::string text = vx::MultiByteFromBstr(path, &isNull, &exact);
        if (isNull) {
            VX_TRACE("CVexmoraCtrl::CheckDiskFreeSpace", this, "StoragePath is NULL\n");
            return vx::result::kStorageNoPath;
        }
        if (text.size() < 2) {
            VX_TRACE("CVexmoraCtrl::CheckDiskFreeSpace", this, "StoragePath is invalid,path=%d!\n",
                     static_cast<int>(text.size()));
            return vx::result::kStoragePathTooShort;
        }
        if (!exact) {
            // The text would name another folder ('?' for what the code page lacks): a recording there could
            // never open its files, so none is started.
            VX_TRACE("CVexmoraCtrl::CheckDiskFreeSpace", this,
                     "StoragePath %s cannot be used as given: a character has no form in the system code page\n",
                     text.c_str());
            return vx::result::kStorageNotQueryable;
        }
        const std::string root = vx::StorageQueryRoot(text);
        std::uint64_t freeBytes = 0;
        if (!QueryFreeBytes(root, &freeBytes)) {
            VX_TRACE("CVexmoraCtrl::CheckDiskFreeSpace", this, "got freespace of %s failed, StoragePath=%s.\n",
                     root.c_str(), text.c_str());
            return vx::result::kStorageNotQueryable;
        }
        if (freeBytes < vx::result::kMinFreeBytes) {
            VX_TRACE("CVexmoraCtrl::CheckDiskFreeSpace", this,
                     "freespace of %s is less than %d M, begin file failed.\n", text.c_str(),
                     static_cast<int>(vx::result::kMinFreeMiB));
            return vx::result::kStorageFull;
        }
        const std::uint64_t freeMiB = freeBytes / kMiB;
        VX_TRACE("CVexmoraCtrl::CheckDiskFreeSpace", this, "freespace of %s is %d M, begin file start...\n",
                 text.c_str(), freeMiB > INT32_MAX ? INT32_MAX : static_cast<int>(freeMiB));
        return vx::result::kOk;
    } catch (const std::bad_alloc&) {
        return vx::result::kStorageNotQueryable;  // no memory to even look: the storage cannot be judged usable
    }
}

int CVexmoraCtrl::CheckDiskFreeSpace(const char* path) {
    if (path == nullptr) return CheckDiskFreeSpace(static_cast<BSTR>(nullptr));
    const vx::CBstr bstr(vx::BstrFromMultiByte(path));
    // No memory for the conversion: the storage cannot be judged usable.
    if (bstr.Get() == nullptr) return vx::result::kStorageNotQueryable;
    return CheckDiskFreeSpace(bstr.Get());
}
