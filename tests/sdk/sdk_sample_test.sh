#!/usr/bin/env bash
# The SDK as a host developer gets it: unpacked, its C++ sample built with MinGW-w64 for one bitness from
# the SDK's files alone, then run registration-free beside that bitness's DLL and manifests (regfree_test.sh).
# usage: sdk_sample_test.sh WINE_RUNNER SDK_ZIP ARCH WORK_DIR WINEPREFIX REGFREE_TEST   (ARCH: x86 or x64)
set -u
run=$1 zip=$2 arch=$3 work=$4 prefix=$5 regfree=$6
case $arch in
  x86) triple=i686-w64-mingw32 format=pei-i386 ;;
  x64) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
  *) echo "FAIL: ARCH is x86 or x64, not $arch"; exit 2 ;;
esac
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work/build" || exit 1
unzip -q "$zip" -d "$work" || exit 1
sdk=$(echo "$work"/vexmora-sdk-*)
for f in README.md include/Vexmora_h.h include/Vexmora_i.c samples/RecordHost.cpp samples/RecordHost.exe.manifest \
         samples/Record.vbs "$arch/Vexmora.dll" "$arch/Vexmora.tlb" "$arch/Vexmora.X.manifest"; do
  [ -f "$sdk/$f" ] || fail "the SDK has no $f"
done
grep -q '^## Deploying' "$sdk/README.md" || fail "the guide has no Deploying section"

# As the sample's own comment says to build it.
exe=$work/build/RecordHost.exe
(cd "$work/build" &&
  "$triple-gcc" -c "$sdk/include/Vexmora_i.c" -o Vexmora_i.o &&
  "$triple-g++" -std=c++17 -O2 -Wall -Wextra -Werror -static -I"$sdk/include" "$sdk/samples/RecordHost.cpp" \
    Vexmora_i.o -lole32 -loleaut32 -luuid -luser32 -lshell32 -o "$exe") || fail "the sample does not build"
"$triple-objdump" -f "$exe" | grep -q "file format $format" || fail "RecordHost.exe is not $format"
[ "$failures" -eq 0 ] || exit "$failures"

VX_WINEARCH=win64 bash "$regfree" "$run" "$exe" "$sdk/samples/RecordHost.exe.manifest" "$sdk/$arch/Vexmora.dll" \
  "$sdk/$arch/Vexmora.X.manifest" "$work/run" "$prefix"
