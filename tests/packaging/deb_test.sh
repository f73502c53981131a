#!/usr/bin/env bash
# deb_test.sh BUILD WORK README VERSION: the package made from the build tree as `make deb` makes it, then
# lintian over it (no errors; its warnings shown), its contents against the README's list, and its programs,
# library, headers and pkg-config file used from an extracted copy.
set -euo pipefail
build=$1 work=$2 readme=$3 version=$4
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work" >/dev/null
deb="$work/vexmora_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no $deb"; ls "$work"; exit 1; }

echo "--- lintian"
status=0
lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 || status=$?
grep -v "root privileges" "$work/lintian.txt" || true
[ $status -eq 0 ] || { echo "lintian found errors"; exit 1; }

echo "--- contents"
dpkg-deb -I "$deb" control | grep -E "^ ?Depends: .*libavformat" >/dev/null || { echo "no computed Depends"; exit 1; }
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort > "$work/held.txt"
awk '/^```deb-contents$/ {on=1; next} /^```$/ {on=0} on {print $1}' "$readme" | sort > "$work/told.txt"
[ -s "$work/told.txt" ] || { echo "the README lists no package contents"; exit 1; }
diff -u "$work/told.txt" "$work/held.txt" || { echo "the package does not hold what the README says"; exit 1; }

echo "--- extracted"
root="$work/root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/vexmora-record" --version | grep -qx "vexmora-record $version"
"$root/usr/bin/vexmora-recorder" --version | grep -qx "vexmora-recorder $version"
"$root/usr/bin/vexmora-record" --help | grep -q -- "--repair"
"$root/usr/bin/vexmora-recorder" --help | grep -q -- "--config FILE"
"$root/usr/bin/vexmora-recorder" --config "$root/etc/vexmora/recorder.yaml" --check
"$root/usr/bin/vexmora-record" --input "$root/usr/share/vexmora/sample.mov" --loop --pre 1 --duration 3 \
  --max-file 3 --out "$work/recordings" > "$work/record.log"
ls "$work"/recordings/*.avi >/dev/null || { echo "no recording"; cat "$work/record.log"; exit 1; }
# A host program built against the packaged headers and library through its pkg-config file.
cat > "$work/host.cpp" <<'CPP'
#include <vexmora/Recorder.h>
#include <cstdio>
int main() { std::printf("%s\n", VEXMORA_VERSION); }
CPP
export PKG_CONFIG_PATH="$root/usr/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++17 "$work/host.cpp" -o "$work/host" $(pkg-config --cflags --libs vexmora)
LD_LIBRARY_PATH="$root/usr/lib" "$work/host" | grep -qx "$version"
echo "package verified"
