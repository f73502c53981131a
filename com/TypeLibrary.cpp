/*
 * Resolves a GUID to its type description. When the registered library cannot be loaded, the
 * module's own file is tried, and the caller sees that second attempt's error.
 */
#include "com/TypeLibrary.h"

#include <oleauto.h>

#include "com/ComRef.h"
#include "com/VexmoraIds.h"
#include "com/VexmoraModule.h"

HRESULT LoadVexmoraTypeInfo(REFGUID guid, ITypeInfo** ppInfo) {
    if (!ppInfo) return E_POINTER;
    *ppInfo = nullptr;
    CComRef<ITypeLib> typeLib;
    HRESULT hr = LoadRegTypeLib(LIBID_VexmoraLib, kVexmoraLibMajor, kVexmoraLibMinor, LOCALE_NEUTRAL, typeLib.Out());
    if (FAILED(hr)) hr = LoadTypeLib(CVexmoraModule::Get().ModulePath().c_str(), typeLib.Out());
    if (FAILED(hr)) return hr;
    return typeLib->GetTypeInfoOfGuid(guid, ppInfo);
}
