#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per fuzzer, default 60] [fuzzer names ...]
# Build folder: $VX_FUZZ_BUILD, else build/fuzz. Each fuzzer grows its own corpus in <build>/corpus/<name>
# and also reads the committed inputs of fuzz/corpus/<name> (and the dictionary fuzz/<name>.dict, if any). A crash, a sanitizer report or a leak fails
# the run; the input is kept as <build>/artifacts/<name>-crash-... and the log as <build>/<name>.log.
set -euo pipefail

seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_FUZZ_BUILD:-$root/build/fuzz}
jobs=${JOBS:-4}

if [ $# -gt 0 ]; then
  fuzzers=("$@")
else
  fuzzers=()
  for src in "$root"/fuzz/fuzz_*.cpp; do fuzzers+=("$(basename "$src" .cpp)"); done
fi

# Warnings stay warnings here: clang judges others' code by its own set. Line tables (-g1) are enough for
# the reports' stack traces.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVX_BUILD_FUZZ=ON -DVX_BUILD_TESTS=OFF -DVX_WERROR=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" --target "${fuzzers[@]}" -j "$jobs"
# `make test` builds them beside the suites before their run.
[ -z "${VX_FUZZ_BUILD_ONLY:-}" ] || exit 0

mkdir -p "$build/artifacts"

# One fuzzer's run; its line of the report into <build>/<name>.result, and its exit code.
run_one() {
  local f=$1 corpus=("$build/corpus/$1") dict=() log="$build/$1.log"
  mkdir -p "${corpus[0]}"
  [ -d "$root/fuzz/corpus/$f" ] && corpus+=("$root/fuzz/corpus/$f")
  [ -f "$root/fuzz/$f.dict" ] && dict=(-dict="$root/fuzz/$f.dict")
  if (cd "$build" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/$f" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$f-" "${dict[@]}" "${corpus[@]}" >"$log" 2>&1); then
    echo "ok, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs" >"$build/$f.result"
  else
    { echo "FAILED (log: $log)"; grep -E 'check failed|ERROR|SUMMARY|Test unit written' "$log" | head -8; } \
      >"$build/$f.result"
    return 1
  fi
}

# Each fuzzer keeps a core of its own for its seconds: as many run at once as there are jobs, and the report
# lists them in order.
pids=()
for f in "${fuzzers[@]}"; do
  while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  rm -f "$build/$f.result"
  run_one "$f" &
  pids+=($!)
done
status=0
for i in "${!fuzzers[@]}"; do
  wait "${pids[$i]}" || status=1
  printf '=== %s (%s s) ... ' "${fuzzers[$i]}" "$seconds"
  cat "$build/${fuzzers[$i]}.result"
done
exit $status
