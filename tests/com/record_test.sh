#!/usr/bin/env bash
# Records through Vexmora.dll from a Windows host under Wine into a folder behind a drive letter, then checks
# every announced file on the Linux side with ffprobe.
# usage: record_test.sh WINE_RUNNER HOST_EXE WORK_DIR WINEPREFIX [DRIVE [GTEST_FILTER]]
# DRIVE (default V) is the drive letter the recordings go to; GTEST_FILTER picks the host's cases.
set -u
run=$1 host=$2 work=$3 prefix=${VX_WINEPREFIX:-$4} drive=${5:-V} filter=${6:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work/drive/rec" || exit 1
clip=$work/clip.h264
# A small real H.264 stream with access unit delimiters, so that the host can split it into frames.
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 -preset ultrafast -g 25 \
  -x264-params aud=1:repeat-headers=1 -bsf:v h264_mp4toannexb -f h264 -y "$clip" || exit 1

# A private drive letter for these recordings (d: and the like may be used by other tests of the prefix).
ln -sfn "$work/drive" "$prefix/dosdevices/${drive,,}:"
out=$work/host.txt
source "$(dirname "$0")/wine_query.sh"
win_path "$clip"
"$run" "$host" ${filter:+"--gtest_filter=$filter"} "$WIN_PATH" "$drive:\\rec" >"$out" 2>&1
status=$?
tr -d '\r' <"$out" | grep -v '^FILE ' 
[ "$status" -eq 0 ] || fail "host exit $status"

files=$(tr -d '\r' <"$out" | sed -n "s/^FILE $drive:\\\\rec\\\\//p")
[ -n "$files" ] || fail "no file announced"
for name in $files; do
  f=$work/drive/rec/$name
  [ -f "$f" ] || { fail "announced $name is missing"; continue; }
  streams=$(ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,nb_read_packets \
            -of csv=p=0 "$f")
  grep -q '^h264,video,320,240,[1-9]' <<<"$streams" || fail "$name: no 320x240 H.264 video: $streams"
  grep -q '^pcm_mulaw,audio,[1-9]' <<<"$streams" || fail "$name: no G.711 audio: $streams"
done
leftover=$(find "$work/drive/rec" -name '*.tmp' | wc -l)
[ "$leftover" -eq 0 ] || fail "$leftover temporary files left"

rm -f "$prefix/dosdevices/${drive,,}:"
[ "$failures" -eq 0 ] && echo "PASS: recording"
exit "$failures"
