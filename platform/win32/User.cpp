#include "platform/User.h"

#include <windows.h>

#include "platform/win32/Text.h"

namespace vx {

// Windows keeps the trace's specified locations: nothing asks about the user there.
bool RunsAsSuperUser() { return false; }

std::string UserStateFolder() { return std::string(); }

int SetCreationMask(int /*mask: files take the folder's inherited security*/) { return -1; }

FsTrust FsTrustOf(const std::string& path, bool followLink) {
    std::wstring wide;
    if (path.empty() || !win32::WideFromAnsi(path.c_str(), &wide)) return FsTrust::kMissing;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FsTrust::kMissing;
    if (!followLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FsTrust::kLink;
    return FsTrust::kTrusted;
}

FsTrust FsTrustOf(const CFileHandle& file) { return file.IsOpen() ? FsTrust::kTrusted : FsTrust::kMissing; }

}  // namespace vx
