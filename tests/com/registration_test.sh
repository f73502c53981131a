#!/usr/bin/env bash
# regsvr32 registers and unregisters Vexmora.dll; the registry is read back with `reg query`. Ends with the
# module registered again, for the tests that create the control.
# usage: registration_test.sh WINE_RUNNER DLL REGISTER_TOOL TYPELIB_PLATFORM
# TYPELIB_PLATFORM is the type library's platform subkey: win32 for the 32-bit module, win64 for the 64-bit one.
set -u
run=$1 tool=$3 platform=$4
clsid='{95C1C693-37F8-4730-8882-F1D4C547A427}'
appid='{89606B56-E609-40A7-9A4B-2ED1C93DCCFF}'
libid='{A4D2E6BC-5AF1-4272-9903-5454B05D4E72}'
iid='{E89DA45E-8850-49A2-BB1B-646A1E72FD34}'
diid='{197CCF89-95D8-4CFF-A095-9ADCD66DC35D}'
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$(dirname "$0")/wine_query.sh"
win_path "$2"
dll=$WIN_PATH
exists() { reg_query "$1"; }
regsvr() {
  "$run" regsvr32 /s "$@" "$dll" || fail "regsvr32 $* exit $?"
}

# key | value name ("" = default) | data
expected=(
  "HKCR\\AppID\\$appid||Vexmora"
  "HKCR\\AppID\\Vexmora.DLL|AppID|$appid"
  "HKCR\\Vexmora.VexmoraCtrl.1||VexmoraCtrl Class"
  "HKCR\\Vexmora.VexmoraCtrl.1\\CLSID||$clsid"
  "HKCR\\Vexmora.VexmoraCtrl||VexmoraCtrl Class"
  "HKCR\\Vexmora.VexmoraCtrl\\CLSID||$clsid"
  "HKCR\\Vexmora.VexmoraCtrl\\CurVer||Vexmora.VexmoraCtrl.1"
  "HKCR\\CLSID\\$clsid||VexmoraCtrl Class"
  "HKCR\\CLSID\\$clsid|AppID|$appid"
  "HKCR\\CLSID\\$clsid\\ProgID||Vexmora.VexmoraCtrl.1"
  "HKCR\\CLSID\\$clsid\\VersionIndependentProgID||Vexmora.VexmoraCtrl"
  "HKCR\\CLSID\\$clsid\\InprocServer32||$dll"
  "HKCR\\CLSID\\$clsid\\InprocServer32|ThreadingModel|Apartment"
  "HKCR\\CLSID\\$clsid\\ToolboxBitmap32||$dll, 102"
  "HKCR\\CLSID\\$clsid\\MiscStatus||0"
  "HKCR\\CLSID\\$clsid\\MiscStatus\\1||132497"
  "HKCR\\CLSID\\$clsid\\TypeLib||$libid"
  "HKCR\\CLSID\\$clsid\\Version||1.0"
  "HKCR\\TypeLib\\$libid\\1.0\\0\\$platform||$dll"
  "HKCR\\Interface\\$iid||IVexmoraCtrl"
  "HKCR\\Interface\\$iid\\ProxyStubClsid32||{00020424-0000-0000-C000-000000000046}"
  "HKCR\\Interface\\$diid||_IVexmoraCtrlEvents"
)
empty_keys=("HKCR\\CLSID\\$clsid\\Programmable" "HKCR\\CLSID\\$clsid\\Control")

check_registered() {
  local row key name want got
  for row in "${expected[@]}"; do
    IFS='|' read -r key name want <<<"$row"
    reg_value "$key" "" "$name"
    got=$VALUE
    [ "$got" == "$want" ] || fail "$1: $key [${name:-default}] is '$got', want '$want'"
  done
  for key in "${empty_keys[@]}"; do exists "$key" || fail "$1: $key missing"; done
  # Never marked safe for scripting or initialisation: it writes files where its caller says.
  exists "HKCR\\CLSID\\$clsid\\Implemented Categories" && fail "$1: component categories registered"
}

regsvr
check_registered "first registration"

# A second registration deletes the class key before writing it: nothing stale survives.
# This time in-process, which also shows that the caller's thread locale is given back.
"$run" reg add "HKCR\\CLSID\\$clsid\\Stale" /f >/dev/null 2>&1 || fail "cannot add the stale key"
"$run" "$tool" "$dll" | tr -d '\r' | grep -q '^REGISTERED$' || fail "in-process registration"
check_registered "second registration"
exists "HKCR\\CLSID\\$clsid\\Stale" && fail "second registration kept a stale subkey"

regsvr /u
for key in "HKCR\\CLSID\\$clsid" "HKCR\\Vexmora.VexmoraCtrl" "HKCR\\Vexmora.VexmoraCtrl.1" \
           "HKCR\\AppID\\$appid" "HKCR\\AppID\\Vexmora.DLL" "HKCR\\TypeLib\\$libid" \
           "HKCR\\Interface\\$iid" "HKCR\\Interface\\$diid"; do
  exists "$key" && fail "unregistration left $key"
done
for key in "HKCR\\CLSID" "HKCR\\AppID" "HKCR\\TypeLib" "HKCR\\Interface"; do
  exists "$key" || fail "unregistration removed the shared root $key"
done

regsvr
check_registered "registration after unregistration"

[ "$failures" -eq 0 ] && echo "PASS: registration"
exit "$failures"
