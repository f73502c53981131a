#!/usr/bin/env bash
# The 32-bit and the 64-bit Vexmora.dll registered side by side in one 64-bit prefix: each registry view
# names its own module, a 32-bit and a 64-bit host each create the control by ProgID and record a file
# through their own module, and unregistering the 32-bit module leaves the 64-bit registration whole.
# The 64-bit module is registered already (fixture vx_com_registered); the 32-bit one comes from the win32
# build and is unregistered again at the end.
# usage: dual_registration_test.sh WINE_RUNNER DLL64 HOST64 DLL32 HOST32 WORK_DIR WINEPREFIX
set -u
run=$1 dll64_unix=$2 host64=$3 dll32_unix=$4 host32=$5 work=$6 prefix=$7
here=$(dirname "$0")
for f in "$dll32_unix" "$host32"; do
  # Without the win32 build there is no 32-bit module; ctest reports the test as skipped.
  [ -f "$f" ] || { echo "SKIP: $f is missing (build the win32 preset first)"; exit 77; }
done
clsid='{95C1C693-37F8-4730-8882-F1D4C547A427}'
libid='{A4D2E6BC-5AF1-4272-9903-5454B05D4E72}'
iid='{E89DA45E-8850-49A2-BB1B-646A1E72FD34}'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$here/wine_query.sh"
win_path "$dll64_unix"
dll64=$WIN_PATH
win_path "$dll32_unix"
dll32=$WIN_PATH
regsvr32_32='C:\windows\syswow64\regsvr32.exe'  # the 32-bit regsvr32 of a 64-bit system
expect() {  # key view (32, 64, or "" for a key both views share) want what
  local got
  reg_value "$1" "$2"
  got=$VALUE
  [ "$got" == "$3" ] || fail "$4: $1${2:+ in the $2-bit view} is '$got', want '$3'"
}

trap '"$run" "$regsvr32_32" /s /u "$dll32" >/dev/null 2>&1' EXIT
"$run" "$regsvr32_32" /s "$dll32" || fail "32-bit regsvr32 exit $?"

for bits in 32 64; do
  if [ $bits = 32 ]; then dll=$dll32; else dll=$dll64; fi
  expect "HKCR\\CLSID\\$clsid\\InprocServer32" $bits "$dll" "both registered"
  expect "HKCR\\TypeLib\\$libid\\1.0\\0\\win$bits" $bits "$dll" "both registered"
done

# The ProgIDs name no file: one copy serves both views.
expect "HKCR\\Vexmora.VexmoraCtrl\\CLSID" "" "$clsid" "both registered"

# Each host through its own module; the drive letters are this test's own.
for bits in 32 64; do
  if [ $bits = 32 ]; then host=$host32 dll=$dll32 drive=W; else host=$host64 dll=$dll64 drive=X; fi
  out=$(bash "$here/record_test.sh" "$run" "$host" "$work/host$bits" "$prefix" $drive \
          'Recording.OneFileThroughTheControlNamedByProgId' 2>&1)
  grep -q '^PASS: recording' <<<"$out" || fail "$bits-bit host: $(grep -E 'FAIL|Failure|error' <<<"$out" | head -5)"
  module=$(sed -n 's/^MODULE //p' <<<"$out")
  [ "${module,,}" == "${dll,,}" ] || fail "$bits-bit host loaded '$module', want '$dll'"
done

"$run" "$regsvr32_32" /s /u "$dll32" || fail "32-bit unregistration exit $?"
reg_query "HKCR\\CLSID\\$clsid" /reg:32 && fail "32-bit unregistration left the 32-bit class"
reg_query "HKCR\\TypeLib\\$libid\\1.0\\0\\win32" /reg:32 &&
  fail "32-bit unregistration left the 32-bit type library entry"
expect "HKCR\\CLSID\\$clsid\\InprocServer32" 64 "$dll64" "after 32-bit unregistration"
expect "HKCR\\Vexmora.VexmoraCtrl\\CLSID" "" "$clsid" "after 32-bit unregistration"
expect "HKCR\\Vexmora.VexmoraCtrl.1\\CLSID" "" "$clsid" "after 32-bit unregistration"
expect "HKCR\\Interface\\$iid" 64 "IVexmoraCtrl" "after 32-bit unregistration"
expect "HKCR\\TypeLib\\$libid\\1.0\\0\\win64" 64 "$dll64" "after 32-bit unregistration"

[ "$failures" -eq 0 ] && echo "PASS: dual registration"
exit "$failures"
