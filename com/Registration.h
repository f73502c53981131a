// Registration of the module: the AppID script (REGISTRY 101), the class script (REGISTRY 103) and the
// type library (TYPELIB 1), all taken from the module file at modulePath. The scripts are run by the
// system's registrar (atl.dll's CLSID_Registrar). Both run under thread locale 2048, restored afterwards,
// and return the first failing result or S_OK. While the module of the other bitness stays registered on a
// 64-bit system, unregistration keeps the ProgIDs and the AppID that both use.
#pragma once

#include <windows.h>

#include <string>

HRESULT VexmoraRegisterServer(const std::wstring& modulePath);
HRESULT VexmoraUnregisterServer(const std::wstring& modulePath);
