#!/usr/bin/env bash
# Packs the SDK for Windows host developers from the win32 and win64 builds, DIST/vexmora-sdk-VERSION.zip:
#   vexmora-sdk-VERSION/README.md                   the host guide (com/README.md), with the change log
#   vexmora-sdk-VERSION/x86/, x64/                  Vexmora.dll, Vexmora.tlb, Vexmora.X.manifest of each bitness
#   vexmora-sdk-VERSION/include/                    Vexmora_h.h and Vexmora_i.c (the same for both bitnesses)
#   vexmora-sdk-VERSION/samples/                    RecordHost.cpp with RecordHost.exe.manifest, Record.vbs
# and the installer of both DLLs, DIST/vexmora-VERSION.msi (build-msi.sh). The DLLs of both go without their
# debug line tables.
# usage: sdk.sh DIST WIN32_BUILD WIN64_BUILD BUILD_VERSION   (BUILD_VERSION: major.minor.patch.build)
set -euo pipefail
dist=$(realpath -m "$1") build32=$2 build64=$3 build_version=$4
version=${build_version%.*}
out=$dist/vexmora-sdk-$version.zip
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/vexmora-sdk-$version

mkdir -p "$root/x86" "$root/x64" "$root/include" "$root/samples"
for pair in "x86:$build32" "x64:$build64"; do
  arch=${pair%%:*} build=${pair#*:}
  cp "$build/com/gen/Vexmora.tlb" "$build/com/Vexmora.X.manifest" "$root/$arch/"
  triple=$([ "$arch" = x86 ] && echo i686 || echo x86_64)-w64-mingw32
  "$triple-strip" --strip-debug -o "$root/$arch/Vexmora.dll" "$build/com/Vexmora.dll"
done
# widl names the build folder it read the IDL from in the first line: the SDK names the file only.
for f in Vexmora_h.h Vexmora_i.c; do
  sed '1s|from .*/Vexmora.idl|from Vexmora.idl|' "$build32/com/gen/$f" >"$root/include/$f"
done
cp "$src/samples/com/RecordHost.cpp" "$src/samples/com/Record.vbs" "$build32/samples/com/app/RecordHost.exe.manifest" \
  "$root/samples/"
cp "$src/com/README.md" "$root/README.md"

mkdir -p "$dist"
rm -f "$out"
(cd "$work" && zip -q -r -X "$out" "vexmora-sdk-$version")
bash "$src/packaging/msi/build-msi.sh" "$dist/vexmora-$version.msi" "$root/x86/Vexmora.dll" "$root/x64/Vexmora.dll" \
  "$build_version"
