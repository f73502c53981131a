#!/usr/bin/env bash
# Builds the soak test under AddressSanitizer + UndefinedBehaviorSanitizer (build folder build/soak) and runs
# it once: many streams fed at the live pace while recordings are begun and stopped thousands of times; it
# fails on a leaked thread, file or block of memory and on any sanitizer report. Takes minutes.
#   VX_SOAK_OPS (default 10000), VX_SOAK_STREAMS (default 64), VX_SOAK_SEED (default 1) change the run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/soak
jobs=${JOBS:-4}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=address -DVX_BUILD_SOAK=ON >/dev/null
cmake --build "$build" --target soak_test -j "$jobs"

log=$build/soak.log
start=$SECONDS
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/tests/soak/soak_test" 2>&1 | tee "$log" || status=1
echo "=== soak: $([ $status -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s (log: $log)"
exit $status
