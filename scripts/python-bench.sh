#!/usr/bin/env bash
# Python benchmark (never part of the test run): the same run of N streams at live pace from bench_core
# (C++, the core's own operations) and from bench/python/bench_python.py (one Python process through
# vexmora.Recorder), one after the other on the same cores; the figures and the ratio of CPU per pushed
# frame go to bench/results/python-<UTC>.json. See bench/README.md.
#   scripts/python-bench.sh [--streams 64] [--seconds 60] [--max-file 30] [--pre 3] [--cpus 0,1] [--pacers 2]
# Work folder: $VX_LOAD_WORK, default /tmp/vexmora-load. Build folder: $VX_BENCH_BUILD, else build/bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BENCH_BUILD:-$root/build/bench}
work=${VX_LOAD_WORK:-/tmp/vexmora-load}
jobs=${JOBS:-4}
python=${PYTHON:-/usr/bin/python3}
# --cpus is this script's; the other options go to both programs, which take the same ones and defaults.
cpus= args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2 ;;
    --streams|--seconds|--max-file|--pre|--pacers) args+=("$1" "$2") ;;
    *) echo "usage: $0 [--streams N] [--seconds S] [--max-file S] [--pre S] [--cpus LIST] [--pacers K]" >&2
       exit 2 ;;
  esac
  shift 2
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON -DVX_BUILD_TESTS=OFF \
  -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" --target bench_core vexmora_python vexmora_python_files -j "$jobs" >/dev/null
. "$root/scripts/load-input.sh"
load_input "$work"

stamp=$(date -u +%Y-%m-%dT%H%M%SZ)
results=$root/bench/results/python-$stamp.json
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
args=(--input "$input" "${args[@]}")
for side in cpp python; do
  trace=$work/python-bench-trace-$side
  rm -rf "$trace" && mkdir -p "$trace"
  printf 'file=1;network=0;debugfilepath=%s;showfileline=0;' "$trace" > "$trace/player_dbg.cfg"
  if [ $side = cpp ]; then
    cmd=("${pin[@]}" "$build/bench/bench_core" "${args[@]}" --out "$work/python-bench-$side" --trace-log "$trace")
  else
    cmd=("${pin[@]}" env PYTHONPATH="$build/python" "$python" "$root/bench/python/bench_python.py" "${args[@]}"
         --out "$work/python-bench-$side" --trace-log "$trace")
  fi
  echo "${cmd[*]}" >&2
  VEXMORA_TRACE_DIR=$trace "${cmd[@]}" | sed "s/^{/{\"side\": \"$side\", /" | tee -a "$lines"
  rm -rf "$trace"
done

"$python" - "$lines" "$results" "$cpus" <<'PY'
import datetime, json, os, platform, sys
lines, out, cpus = sys.argv[1:4]
runs = {r["side"]: r for r in (json.loads(l) for l in open(lines) if l.strip())}
per_frame = {side: r["cpu_s"] / r["frames_pushed"] * 1e6 for side, r in runs.items() if r["frames_pushed"]}
doc = {"benchmark": "python", "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
       "machine": {"cpus": os.cpu_count(), "platform": platform.platform()}, "pinned_cpus": cpus,
       "runs": runs, "cpu_us_per_frame": per_frame,
       "python_over_cpp": round(per_frame["python"] / per_frame["cpp"], 2) if len(per_frame) == 2 else None}
json.dump(doc, open(out, "w"), indent=1)
print(json.dumps({"cpu_us_per_frame": per_frame, "python_over_cpp": doc["python_over_cpp"]}))
print(f"results: {out}")
PY
"$python" "$root/bench/history.py" "$results"
