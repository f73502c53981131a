#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private, headless prefix, preparing the prefix on first
# use. Used as CMAKE_CROSSCOMPILING_EMULATOR; the prefix is $VX_WINEPREFIX, else <build>/wineprefix, the
# build folder being the nearest parent of the current directory that holds CMakeCache.txt.
set -euo pipefail

if [ -z "${VX_WINEPREFIX:-}" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: no build folder above $PWD" >&2; exit 2; }
  VX_WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX=$VX_WINEPREFIX WINEARCH=win32 WINEDEBUG=-all
# No Mono/Gecko installers, and a crashing test must not start the debugger (it would hang headless).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY

if [ ! -f "$WINEPREFIX/.vx-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.vx-ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
      # Without a null graphics driver no window can be created headless.
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.vx-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# A persistent server keeps each run from paying for a fresh one (and from holding ctest's output pipe).
wineserver -p 2>/dev/null || true
exec wine "$@"
