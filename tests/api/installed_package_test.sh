#!/usr/bin/env bash
# The installed package as a Linux host sees it: the build installed into a fresh prefix, a program built
# against <vexmora/Recorder.h> and -lvexmora alone, which prints VEXMORA_VERSION; it and pkg-config must
# say the project's version.
# usage: installed_package_test.sh BUILD_DIR WORK_DIR VERSION CXX
set -u
build=$1 work=$2 version=$3 cxx=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work" || exit 1
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
for f in include/vexmora/Recorder.h include/vexmora/Version.h; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done

cat >"$work/host.cpp" <<'CPP'
#include <vexmora/Recorder.h>

#include <cstdio>

int main() {
    std::printf("VERSION %s %d.%d.%d %s\n", VEXMORA_VERSION, VEXMORA_VERSION_MAJOR, VEXMORA_VERSION_MINOR,
                VEXMORA_VERSION_PATCH, vexmora::Text(vexmora::Result::Ok));
}
CPP
libdir=$(find "$prefix" -name 'libvexmora.so' -printf '%h\n' | head -1)
"$cxx" -std=c++17 -I"$prefix/include" "$work/host.cpp" -L"$libdir" -Wl,-rpath,"$libdir" -lvexmora -o "$work/host" ||
  fail "a host does not build against the installed header and library"
if [ -x "$work/host" ]; then
  got=$("$work/host")
  [ "$got" == "VERSION $version $version ok" ] || fail "the host printed '$got', want 'VERSION $version $version ok'"
fi
pc=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --modversion vexmora 2>&1)
[ "$pc" == "$version" ] || fail "pkg-config says '$pc', want '$version'"

[ "$failures" -eq 0 ] && echo "PASS: installed package"
exit "$failures"
