#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private, headless prefix, preparing the prefix on first
# use. Used as CMAKE_CROSSCOMPILING_EMULATOR; the prefix is $VX_WINEPREFIX, else <build>/wineprefix, the
# build folder being the nearest parent of the current directory that holds CMakeCache.txt.
# The prefix is 32- or 64-bit as the build's target (VX_WINEARCH in its cache; $VX_WINEARCH overrides,
# win32 when neither says). A 64-bit prefix runs 32-bit programs too.
# The prefix's server ends by itself a minute after its last program; to stop it at once:
# WINEPREFIX=<build>/wineprefix wineserver -k
set -euo pipefail

dir=$PWD
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
if [ -z "${VX_WINEPREFIX:-}" ]; then
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: no build folder above $PWD" >&2; exit 2; }
  VX_WINEPREFIX=$dir/wineprefix
fi
if [ -z "${VX_WINEARCH:-}" ] && [ -f "$dir/CMakeCache.txt" ]; then
  VX_WINEARCH=$(sed -n 's/^VX_WINEARCH:[A-Z]*=//p' "$dir/CMakeCache.txt")
fi
VX_WINEARCH=${VX_WINEARCH:-win32}
# Debian's wine wrapper always starts the 32-bit loader when wine32 is installed; 64-bit programs need
# the 64-bit one, which the package keeps off PATH.
case $VX_WINEARCH in
  win32) wine=wine ;;
  win64) wine=/usr/lib/wine/wine64 ;;
  *) echo "wine-run.sh: VX_WINEARCH must be win32 or win64, not '$VX_WINEARCH'" >&2; exit 2 ;;
esac
[ -x "$(command -v "$wine")" ] || { echo "wine-run.sh: $wine not found (scripts/install-deps.sh)" >&2; exit 2; }
export WINEPREFIX=$VX_WINEPREFIX WINEARCH=$VX_WINEARCH WINEDEBUG=-all
# No Mono/Gecko installers, and a crashing test must not start the debugger (it would hang headless).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# A new prefix is a copy of a pristine one of its bitness, made once beside the build folders
# (build/wineprefix-<arch>): making one keeps both cores busy for seconds, copying it takes a fraction of one.
template=
[ -f "$dir/CMakeCache.txt" ] && template=$(dirname "$dir")/wineprefix-$VX_WINEARCH

# Makes the prefix $1. Without a null graphics driver no window can be created headless. A prefix is marked
# ready only when every step worked: one half made (a full disk, say) would fail every later run ("could not
# load kernel32.dll"), so it is removed and the next run makes it anew.
make_prefix() {
  if WINEPREFIX=$1 "$wine" wineboot -i && WINEPREFIX=$1 wineserver -w &&
     WINEPREFIX=$1 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f && WINEPREFIX=$1 wineserver -w; then
    touch "$1/.vx-ready"
  else
    WINEPREFIX=$1 wineserver -k
    rm -rf "$1"
    return 1
  fi
}

# Everything started here (the server, services.exe, ...) outlives this run: it must hold neither the
# caller's output pipe, or ctest and gtest_discover_tests wait for it until they time out, nor the lock
# files (fds 8 and 9), or the next run waits for the lock forever.
(
  flock 9
  if [ ! -f "$WINEPREFIX/.vx-ready" ]; then
    if [ -n "$template" ] && [ "$template" != "$WINEPREFIX" ]; then
      (
        flock 8
        [ -f "$template/.vx-ready" ] || make_prefix "$template" 8>&- 9>&-
      ) 8>"$template.lock" || exit 1
      wineserver -k 9>&- || true
      rm -rf "$WINEPREFIX" "$WINEPREFIX.new"
      cp -a "$template" "$WINEPREFIX.new" && mv "$WINEPREFIX.new" "$WINEPREFIX" || { rm -rf "$WINEPREFIX.new"; exit 1; }
    else
      make_prefix "$WINEPREFIX" 9>&- || exit 1
    fi
  fi
  # A server that stays a minute after the last program (with the services a first program starts) spares
  # every run a fresh start. wineserver -p exits with 2 when one already runs.
  if wineserver -p60 9>&-; then
    "$wine" cmd /c exit 9>&-
  fi
) 9>"$WINEPREFIX.lock" </dev/null >/dev/null 2>&1 || echo "wine-run.sh: preparing $WINEPREFIX ended with status $?" >&2

# A Windows program here takes well over 0.1 s from start to end (0.14 s measured for one that does nothing);
# one that failed sooner never ran, which on a loaded machine was seen now and then, with no output at all.
# Such a start is tried once more and said on stderr; a program that ran keeps its own result.
start=$EPOCHREALTIME
status=0
"$wine" "$@" || status=$?
if [ $status -ne 0 ]; then
  elapsed_us=$(( ${EPOCHREALTIME/./} - ${start/./} ))
  if [ $elapsed_us -lt 100000 ]; then
    echo "wine-run.sh: $1 ended with status $status after $((elapsed_us / 1000)) ms, before it could have run; starting it once more" >&2
    exec "$wine" "$@"
  fi
fi
exit $status
