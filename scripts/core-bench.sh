#!/usr/bin/env bash
# Core benchmark (never part of the test run): bench/bench_core for each N of --streams, one process each,
# optionally pinned to a few cores; the figures go to bench/results/core-<UTC>.json and a line per N to
# bench/results/HISTORY.md. See bench/README.md.
#   scripts/core-bench.sh [--streams 64,256,1000] [--seconds 60] [--max-file 30] [--pre 3] [--cpus 0,1]
#                         [--pacers 2]
# Work folder (input, recordings, trace log): $VX_LOAD_WORK, default /tmp/vexmora-load.
# Build folder: $VX_BENCH_BUILD, else build/bench (Release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BENCH_BUILD:-$root/build/bench}
work=${VX_LOAD_WORK:-/tmp/vexmora-load}
jobs=${JOBS:-4}
streams=64,256,1000 seconds=60 max_file=30 pre=3 cpus= pacers=2
while [ $# -gt 0 ]; do
  case "$1" in
    --streams) streams=$2 ;;
    --seconds) seconds=$2 ;;
    --max-file) max_file=$2 ;;
    --pre) pre=$2 ;;
    --cpus) cpus=$2 ;;
    --pacers) pacers=$2 ;;
    *) echo "usage: $0 [--streams 64,256,1000] [--seconds S] [--max-file S] [--pre S] [--cpus LIST] [--pacers K]" >&2
       exit 2 ;;
  esac
  shift 2
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_core -j "$jobs" >/dev/null
. "$root/scripts/load-input.sh"
load_input "$work"

stamp=$(date -u +%Y-%m-%dT%H%M%SZ)
results=$root/bench/results/core-$stamp.json
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
for n in ${streams//,/ }; do
  # The recorder's trace log counts the frames it dropped; only that goes to the file.
  trace=$work/core-trace-$n
  rm -rf "$trace" && mkdir -p "$trace"
  printf 'file=1;network=0;debugfilepath=%s;showfileline=0;' "$trace" > "$trace/player_dbg.cfg"
  cmd=("${pin[@]}" "$build/bench/bench_core" --input "$input" --streams "$n" --seconds "$seconds"
       --max-file "$max_file" --pre "$pre" --pacers "$pacers" --out "$work/core-$n" --trace-log "$trace")
  echo "${cmd[*]}" >&2
  VEXMORA_TRACE_DIR=$trace "${cmd[@]}" | tee -a "$lines"
  rm -rf "$trace"
done

python3 - "$lines" "$results" "$cpus" <<'PY'
import datetime, json, os, platform, sys
lines, out, cpus = sys.argv[1:4]
runs = [{"figures": json.loads(l)} for l in open(lines) if l.strip()]
doc = {"benchmark": "core", "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
       "machine": {"cpus": os.cpu_count(), "platform": platform.platform()}, "pinned_cpus": cpus, "runs": runs}
json.dump(doc, open(out, "w"), indent=1)
print(f"results: {out}")
PY
python3 "$root/bench/history.py" "$results"
