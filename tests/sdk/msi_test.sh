#!/usr/bin/env bash
# The installer in a fresh 64-bit prefix: `msiexec /i /qn` puts each DLL into the program-files folder of its
# bitness and registers each in its own registry view; the SDK's VBScript sample runs in the 32-bit and the
# 64-bit script host, and the sample host of each bitness records through the DLL its ProgID names. A newer
# package then replaces it (one product left, the newer), and `msiexec /x` leaves no class, ProgID, type
# library, interface or AppID key, and no file.
# usage: msi_test.sh WINE_RUNNER MSI SDK_ZIP HOST32 HOST64 BUILD_VERSION WORK_DIR WINEPREFIX
set -u
run=$1 msi=$2 zip=$3 host32=$4 host64=$5 build_version=$6 work=$7 prefix=$8
here=$(cd "$(dirname "$0")" && pwd)
export VX_WINEPREFIX=$prefix VX_WINEARCH=win64
clsid='{95C1C693-37F8-4730-8882-F1D4C547A427}'
libid='{A4D2E6BC-5AF1-4272-9903-5454B05D4E72}'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$here/../com/wine_query.sh"
dir32='C:\Program Files (x86)\Vexmora' dir64='C:\Program Files\Vexmora'

# A fresh prefix every run: nothing of an earlier run may answer for this one.
WINEPREFIX=$prefix wineserver -k 2>/dev/null
rm -rf "$prefix" "$prefix.lock" "$work" && mkdir -p "$work" || exit 1
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null' EXIT
unzip -q "$zip" -d "$work" || exit 1
sdk=$(echo "$work"/vexmora-sdk-*)
keys=("HKCR\\CLSID\\$clsid" "HKCR\\Vexmora.VexmoraCtrl" "HKCR\\Vexmora.VexmoraCtrl.1" "HKCR\\TypeLib\\$libid"
      "HKCR\\Interface\\{E89DA45E-8850-49A2-BB1B-646A1E72FD34}" "HKCR\\Interface\\{197CCF89-95D8-4CFF-A095-9ADCD66DC35D}"
      "HKCR\\AppID\\{89606B56-E609-40A7-9A4B-2ED1C93DCCFF}" "HKCR\\AppID\\Vexmora.DLL")
none_left() {
  local key bits
  for bits in 32 64; do
    for key in "${keys[@]}"; do reg_query "$key" /reg:$bits && fail "$1: $key is in the $bits-bit view"; done
  done
}
expect() {  # key view name want what
  reg_value "$1" "$2" "$3"
  [ "$VALUE" == "$4" ] || fail "$5: $1 [${3:-default}] in the $2-bit view is '$VALUE', want '$4'"
}
products() {  # the versions of the installed products of this name, one a line, in PRODUCTS
  reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64
  PRODUCTS=$(awk 'BEGIN {RS = ""} /DisplayName +REG_SZ +Vexmora recorder control/ {
                  if (match($0, /DisplayVersion +REG_SZ +[0-9.]+/)) { n = split(substr($0, RSTART, RLENGTH), f, " "); print f[n] }
                }' <<<"$REG_OUT")
}
install() {  # MSI what
  win_path "$1"
  "$run" msiexec /i "$WIN_PATH" /qn || fail "$2: msiexec /i exit $?"
}

none_left "before installing"
install "$msi" "install"
for row in "32|$dir32|x86|win32" "64|$dir64|x64|win64"; do
  IFS='|' read -r bits dir arch platform <<<"$row"
  unix=${dir#C:\\}
  cmp -s "$prefix/drive_c/${unix//\\//}/Vexmora.dll" "$sdk/$arch/Vexmora.dll" ||
    fail "$dir\\Vexmora.dll is not the SDK's $arch DLL"
  expect "HKCR\\CLSID\\$clsid\\InprocServer32" "$bits" "" "$dir\\Vexmora.dll" "installed"
  expect "HKCR\\CLSID\\$clsid\\InprocServer32" "$bits" ThreadingModel Apartment "installed"
  expect "HKCR\\CLSID\\$clsid\\ToolboxBitmap32" "$bits" "" "$dir\\Vexmora.dll, 102" "installed"
  expect "HKCR\\TypeLib\\$libid\\1.0\\0\\$platform" "$bits" "" "$dir\\Vexmora.dll" "installed"
  expect "HKCR\\Vexmora.VexmoraCtrl\\CurVer" "$bits" "" "Vexmora.VexmoraCtrl.1" "installed"
  reg_query "HKCR\\CLSID\\$clsid\\Control" /reg:$bits || fail "installed: the class has no Control key ($bits-bit view)"
done
products
[ "$PRODUCTS" == "$build_version" ] || fail "installed products: '$PRODUCTS', want '$build_version'"

# The script hosts of both bitnesses, by ProgID.
win_path "$sdk/samples/Record.vbs"
vbs=$WIN_PATH
for cscript in 'C:\windows\syswow64\cscript.exe' 'C:\windows\system32\cscript.exe'; do
  out=$("$run" "$cscript" //nologo "$vbs" 'C:\' 2>&1 | tr -d '\r')
  grep -q '^BeginStream(7) = 0 ' <<<"$out" && grep -q '^BeginFile = -2 ' <<<"$out" &&
    grep -q '^Record.vbs: done$' <<<"$out" || fail "$cscript Record.vbs: $out"
done

# The sample host of each bitness records through the DLL the registry of its view names.
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 -preset ultrafast -g 25 \
  -bsf:v h264_mp4toannexb -f h264 -y "$work/clip.h264" || exit 1
win_path "$work/clip.h264"
clip=$WIN_PATH
for row in "32|$host32|$dir32" "64|$host64|$dir64"; do
  IFS='|' read -r bits host dir <<<"$row"
  mkdir -p "$work/rec$bits" "$work/host$bits" && cp "$host" "$work/host$bits/" || exit 1
  win_path "$work/rec$bits"
  out=$("$run" "$work/host$bits/RecordHost.exe" --progid "$clip" "$WIN_PATH" 2>&1 | tr -d '\r')
  grep -qxF "Vexmora.dll loaded from $dir\\Vexmora.dll" <<<"$out" && grep -q '^RECORDED 2 files$' <<<"$out" ||
    fail "$bits-bit host: $out"
  [ "$(find "$work/rec$bits" -name '*.avi' | wc -l)" -eq 2 ] || fail "$bits-bit host: not two files"
done

# A newer package of the same upgrade code replaces this one.
IFS=. read -r major minor patch build <<<"$build_version"
newer_version=$major.$minor.$((patch + 1)).$build
bash "$here/../../packaging/msi/build-msi.sh" "$work/newer.msi" "$sdk/x86/Vexmora.dll" "$sdk/x64/Vexmora.dll" \
  "$newer_version" || fail "the newer package was not built"
install "$work/newer.msi" "upgrade"
products
[ "$PRODUCTS" == "$newer_version" ] || fail "after the upgrade the products are '$PRODUCTS', want '$newer_version'"
expect "HKCR\\CLSID\\$clsid\\InprocServer32" 64 "" "$dir64\\Vexmora.dll" "upgraded"

win_path "$work/newer.msi"
"$run" msiexec /x "$WIN_PATH" /qn || fail "msiexec /x exit $?"
none_left "after removal"
products
[ -z "$PRODUCTS" ] || fail "after removal the products are '$PRODUCTS'"
for d in "Program Files" "Program Files (x86)"; do
  [ -e "$prefix/drive_c/$d/Vexmora" ] && fail "removal left C:\\$d\\Vexmora"
done

[ "$failures" -eq 0 ] && echo "PASS: installer"
exit "$failures"
