#!/usr/bin/env bash
# `make test`: the checks of the sources, every suite, the fuzzers' smoke run, and a summary.
#   JOBS=n CTEST_FLAGS=... MAKE=make scripts/test-all.sh <suite>...
# Every suite runs even when an earlier one fails; the run fails when any did. Tests mostly wait on the
# wall clock, so the cores they leave idle build the next suite meanwhile, at the lowest priority so that
# the tests keep the cores they ask for; its output is shown when that suite's turn comes (and kept in
# build/<suite>-build.log). clang-tidy runs beside everything, on what the builds leave idle.
set -uo pipefail

cd "$(dirname "$0")/.."
MAKE=${MAKE:-make}
export JOBS=${JOBS:-2}
suites=("$@")
status=0
start=$SECONDS
mkdir -p build
rm -f build/tidy.log

# The builds in the order their tests need them; sdk packages what win32 and win64 built.
builds=()
for s in "${suites[@]}"; do [ "$s" = sdk ] || builds+=("$s"); done
builds+=(fuzz)

lowest=(nice -n 19)
idle=(nice -n 19)
chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0 nice -n 19)

# Starts the next build in the background, under the command given (a priority), its output and its exit
# code and seconds into build/<name>-build.log and .rc.
next=0
started=()
start_next_build() {
  [ $next -lt ${#builds[@]} ] || return 0
  local b=${builds[$next]} cmd=(bash scripts/suite.sh build "${builds[$next]}")
  [ "$b" = fuzz ] && cmd=(env VX_FUZZ_BUILD_ONLY=1 bash scripts/fuzz.sh)
  rm -f "build/$b-build.log" "build/$b-build.rc"
  (
    t0=$SECONDS
    "$@" "${cmd[@]}" >"build/$b-build.log" 2>&1
    echo "$? $((SECONDS - t0))" >"build/$b-build.rc"
  ) &
  started[$next]=$!
  next=$((next + 1))
}

# Waits for the build of suite s, shows its output, and tells whether its tests may run (1 when it did
# not configure).
finish_build() {
  local s=$1 i
  for i in "${!builds[@]}"; do
    [ "${builds[$i]}" = "$s" ] || continue
    [ "$i" -lt "$next" ] || start_next_build
    wait "${started[$i]}"
    cat "build/$s-build.log"
    local rc seconds
    read -r rc seconds <"build/$s-build.rc"
    echo "=== build-$s: $seconds s"
    [ "$rc" -eq 0 ] || status=1
    [ "$rc" -ne 2 ]
    return
  done
}

( "${idle[@]}" bash scripts/tidy.sh >build/tidy.log 2>&1 ) &
tidy=$!
echo "=== format-check"
if $MAKE --no-print-directory format-check >build/format-check.log 2>&1; then
  echo "format-check: passed"
else
  status=1
  cat build/format-check.log
  echo "format-check: FAILED"
fi

start_next_build  # the first suite's, at normal priority: nothing else waits
for s in "${suites[@]}"; do
  rm -f "build/$s-ctest.log"
  t0=$SECONDS
  echo "=== test-$s"
  if [ "$s" = sdk ]; then
    $MAKE --no-print-directory test-sdk || status=1
  elif finish_build "$s"; then
    start_next_build "${lowest[@]}"
    CTEST_FLAGS=$CTEST_FLAGS bash scripts/suite.sh check "$s" || status=1
  else
    start_next_build "${lowest[@]}"
    status=1
  fi
  echo "=== test-$s: $((SECONDS - t0)) s"
done

echo "=== fuzz-smoke"
t0=$SECONDS
finish_build fuzz >build/fuzz-smoke.log 2>&1
if [ "$(cut -d' ' -f1 build/fuzz-build.rc)" -eq 0 ] && $MAKE --no-print-directory fuzz-smoke >>build/fuzz-smoke.log 2>&1; then
  echo "fuzz-smoke: passed ($((SECONDS - t0)) s)"
else
  status=1
  tail -n 40 build/fuzz-smoke.log
  echo "fuzz-smoke: FAILED"
fi

t0=$SECONDS
echo "=== tidy"
if wait $tidy; then
  echo "tidy: passed (waited $((SECONDS - t0)) s)"
else
  status=1
  tail -n 40 build/tidy.log
  echo "tidy: FAILED"
fi

echo "=== summary ($((SECONDS - start)) s)"
for s in "${suites[@]}"; do
  line=$(grep -E "tests passed|No tests were found" "build/$s-ctest.log" 2>/dev/null | tail -1)
  echo "$s: ${line:-no tests ran}"
  sed -n '/The following tests FAILED/,/^Errors while running/p' "build/$s-ctest.log" 2>/dev/null |
    grep -E '^\s+[0-9]+ - ' || true
done
exit $status
