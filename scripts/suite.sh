#!/usr/bin/env bash
# One suite's two steps, for `make test-<preset>` and `make test`:
#   scripts/suite.sh build <preset>   configure and build; exit 2 when it does not configure, 1 when a target
#                                     fails to build (every other target is still built)
#   scripts/suite.sh check <preset>   its tests, the ctest output also in build/<preset>-ctest.log
# JOBS (build jobs) and CTEST_FLAGS come from the Makefile.
set -uo pipefail

step=$1
suite=$2
cd "$(dirname "$0")/.."

if [ "$step" = build ]; then
  cmake --preset "$suite" >/dev/null || exit 2
  cmake --build --preset "$suite" -j "${JOBS:-2}" -- -k || { echo "=== $suite: build failed"; exit 1; }
  exit 0
fi

[ "$step" = check ] || { echo "suite.sh: build or check, not '$step'" >&2; exit 2; }
if [ "$suite" = win32 ] || [ "$suite" = win64 ]; then
  trap 'for p in wineprefix wineprefix-unregistered; do WINEPREFIX=$PWD/build/$suite/$p wineserver -k 2>/dev/null; done; true' EXIT
fi
run=()
if [ "$suite" = tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
# A fresh build has no record of how long each test takes, and ctest would start the longest last and
# wait for them at the end: it begins with the committed costs instead, and keeps its own from then on.
costs=build/$suite/Testing/Temporary/CTestCostData.txt
if [ ! -f "$costs" ] && [ -f "tests/costs/$suite.txt" ]; then
  mkdir -p "$(dirname "$costs")" && cp "tests/costs/$suite.txt" "$costs"
fi
# shellcheck disable=SC2086 # CTEST_FLAGS is a list of flags
"${run[@]}" ctest --test-dir "build/$suite" ${CTEST_FLAGS:---output-on-failure} 2>&1 | tee "build/$suite-ctest.log"
exit "${PIPESTATUS[0]}"
