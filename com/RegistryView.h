// The registry views of a 64-bit system, as registration sees them: the 32-bit and the 64-bit module are
// registered side by side, each in the view of its own bitness, and removing one keeps what the other uses.
#pragma once

#include <windows.h>

#include <string>

// The text form of a GUID, with braces, as registry keys name it.
std::wstring GuidText(REFGUID guid);

// Whether the other bitness's view (there is none on a 32-bit system) has the key HKEY_CLASSES_ROOT\path.
bool OtherViewHasKey(const std::wstring& path);

// Deletes HKEY_CLASSES_ROOT\path with everything below it, in this process's view; a missing key is fine.
HRESULT DeleteClassesTree(const std::wstring& path);

// Removes this platform's entry (win32 or win64) of a registered type library version, and the version
// and library keys when no platform is left in them. The interface keys stay: they serve the other
// module's copy of the library too.
HRESULT RemoveTypeLibraryPlatform(REFGUID libid, WORD major, WORD minor);
