// The type library VexmoraLib: through the registration first, else from the module's own file.
#pragma once

#include <windows.h>
#include <oaidl.h>

// The description of guid (an interface or the class) in VexmoraLib; one new reference in *ppInfo.
HRESULT LoadVexmoraTypeInfo(REFGUID guid, ITypeInfo** ppInfo);
