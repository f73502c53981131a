#!/usr/bin/env bash
# The recorder service under load (never part of the test run):
#   scripts/service-bench.sh [--cameras 256] [--seconds 60] [--cpus 0,1] [--keep-mib 40]
# N cameras of the load benchmark's input (720p H.264 at 4 Mbit/s, G.711), looped at live pace, every one
# recording an event that triggers keep extending; the API's latency, CPU per GB and memory per camera. The raw
# figures go to bench/results/service-<UTC>.json, a line per run to bench/results/HISTORY.md.
# Build folder: $VX_LOAD_BUILD, else build/load (Release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_LOAD_BUILD:-$root/build/load}
work=${VX_LOAD_WORK:-/tmp/vexmora-load}
jobs=${JOBS:-4}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vexmora-recorder -j "$jobs" >/dev/null
. "$root/scripts/load-input.sh"
load_input "$work"
results=$root/bench/results/service-$(date -u +%Y-%m-%dT%H%M%SZ).json
python3 "$root/bench/service/servicebench.py" --recorder "$build/tools/service/vexmora-recorder" --input "$input" \
  --work "$work" --results "$results" "$@"
if [ -s "$results" ]; then python3 "$root/bench/history.py" "$results"; fi
