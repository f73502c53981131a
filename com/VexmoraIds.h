// The ids of the module: the four of the type library (declared by the header widl generates from
// Vexmora.idl, defined in its Vexmora_i.c) and the AppID, plus the fixed status values of the control.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "Vexmora_h.h"

// {89606B56-E609-40A7-9A4B-2ED1C93DCCFF}: the module's AppID, fixed for good like the type library's ids.
constexpr wchar_t kVexmoraAppIdText[] = L"{89606B56-E609-40A7-9A4B-2ED1C93DCCFF}";
constexpr WORD kVexmoraLibMajor = 1;
constexpr WORD kVexmoraLibMinor = 0;

// OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT
// | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE, answered for every aspect.
constexpr DWORD kVexmoraOleMisc = 0x20591;
constexpr wchar_t kVexmoraOleMiscText[] = L"132497";

// The initial extent of a new control, HIMETRIC.
constexpr LONG kVexmoraInitialExtent = 5080;
