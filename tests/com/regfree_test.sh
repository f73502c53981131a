#!/usr/bin/env bash
# Registration-free COM: in a prefix of its own where nothing is registered, the sample host with its
# application manifest, beside Vexmora.X.manifest and Vexmora.dll, creates the control by class id and by
# ProgID, sinks its events and records; the same host without the manifests is refused.
# usage: regfree_test.sh WINE_RUNNER HOST_EXE APP_MANIFEST DLL ASSEMBLY_MANIFEST WORK_DIR WINEPREFIX
set -u
run=$1 host=$2 app_manifest=$3 dll=$4 assembly=$5 work=$6
export VX_WINEPREFIX=$7
here=$(dirname "$0")
clsid='{95C1C693-37F8-4730-8882-F1D4C547A427}'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$here/wine_query.sh"

nothing_registered() {
  local key
  for key in "HKCR\\CLSID\\$clsid" "HKCR\\Vexmora.VexmoraCtrl" "HKCR\\TypeLib\\{A4D2E6BC-5AF1-4272-9903-5454B05D4E72}"; do
    reg_query "$key" && fail "$1: $key is registered"
  done
}

rm -rf "$work" && mkdir -p "$work/app" "$work/bare" || exit 1
nothing_registered "before"
cp "$host" "$dll" "$assembly" "$work/app/" && cp "$app_manifest" "$work/app/$(basename "$host").manifest" || exit 1
cp "$host" "$dll" "$work/bare/" || exit 1
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 -preset ultrafast -g 25 \
  -bsf:v h264_mp4toannexb -f h264 -y "$work/clip.h264" || exit 1
win_path "$work/clip.h264"
clip=$WIN_PATH

# run_host NAME DIR [--progid]: runs DIR's host, recording into WORK/NAME; its output in OUT, status in STATUS.
run_host() {
  mkdir -p "$work/$1"
  win_path "$work/$1"
  (cd "$2" && "$run" "./$(basename "$host")" ${3:+"$3"} "$clip" "$WIN_PATH") >"$work/$1.out" 2>&1
  STATUS=$?
  OUT=$(tr -d '\r' <"$work/$1.out")
}

for how in "" --progid; do
  name=rec${how:+-progid}
  run_host "$name" "$work/app" $how
  [ "$STATUS" -eq 0 ] || fail "with the manifest ${how:-by class id}: exit $STATUS: $OUT"
  grep -q '^RECORDED 2 files$' <<<"$OUT" || fail "${how:-by class id}: not two files: $OUT"
  grep -qi '^Vexmora.dll loaded from .*\\app\\Vexmora.dll$' <<<"$OUT" || fail "${how:-by class id}: not the app's DLL: $OUT"
  ends=$(sed -n 's/^ProcessEnd [0-9]* .*\\//p' <<<"$OUT")
  [ "$(grep -c '^ProcessBegin ' <<<"$OUT")" -eq 2 ] || fail "${how:-by class id}: not two ProcessBegin events"
  for f in $ends; do
    streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/$name/$f" 2>&1 | tr '\n' ' ')
    [ "$streams" == "h264 pcm_mulaw " ] || fail "${how:-by class id}: $f: streams '$streams'"
  done
  [ "$(find "$work/$name" -name '*.avi' | wc -l)" -eq 2 ] || fail "${how:-by class id}: not two files in $name"
done

# Without the manifests nothing tells COM of the class.
run_host bare-rec "$work/bare"
[ "$STATUS" -eq 2 ] && grep -q '^creation by class id failed: 0x80040154 (REGDB_E_CLASSNOTREG)$' <<<"$OUT" ||
  fail "without the manifest by class id: exit $STATUS: $OUT"
run_host bare-rec "$work/bare" --progid
[ "$STATUS" -eq 2 ] && grep -q '^creation by ProgID failed: 0x800401f3$' <<<"$OUT" ||
  fail "without the manifest by ProgID (want CO_E_CLASSSTRING): exit $STATUS: $OUT"

nothing_registered "after"
[ "$failures" -eq 0 ] && echo "PASS: registration-free"
exit "$failures"
