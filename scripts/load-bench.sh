#!/usr/bin/env bash
# Whole-process load benchmarks of vexmora-record (never part of the test run).
#   scripts/load-bench.sh vs-ffmpeg [--streams 8,16] [--duration 60] [--max-file 30] [--cpus 0,1]
#       one vexmora-record --streams N against N `ffmpeg -re ... -c copy -f segment` processes on the same
#       input: CPU seconds per GB written and memory per stream; with --cpus both sides pinned to those cores
#   scripts/load-bench.sh scale [--streams 64,128,...] [--duration 60] [--cpus 0,1] [--procs K | --per-process M]
#                               [--stop-at-first-loss] [--tool PATH]
#       N streams pinned to the given cores, each file checked and deleted as it ends (--discard); N above the
#       tool's --streams limit (M, default 64) is spread over several processes unless --procs says otherwise
# Other options: bench/load/loadbench.py --help. The raw figures go to bench/results/load-<mode>-<UTC>.json,
# a line per point to bench/results/HISTORY.md.
# The input (720p H.264 at 4 Mbit/s, 25 fps, G.711 mu-law, 60 s, Annex B) is made once with ffmpeg in the work
# folder ($VX_LOAD_WORK, default /tmp/vexmora-load); recordings go there too and are deleted after each run.
# Build folder: $VX_LOAD_BUILD, else build/load (Release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  vs-ffmpeg|scale) shift ;;
  *) echo "usage: $0 vs-ffmpeg|scale [options]  (see bench/load/loadbench.py --help)" >&2; exit 2 ;;
esac
build=${VX_LOAD_BUILD:-$root/build/load}
work=${VX_LOAD_WORK:-/tmp/vexmora-load}
jobs=${JOBS:-4}

for tool in ffmpeg taskset /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vexmora-record -j "$jobs" >/dev/null

. "$root/scripts/load-input.sh"
load_input "$work"

stamp=$(date -u +%Y-%m-%dT%H%M%SZ)
results=$root/bench/results/load-$mode-$stamp.json
python3 "$root/bench/load/loadbench.py" "$mode" --tool "$build/tools/vexmora-record" --input "$input" \
  --work "$work" --results "$results" "$@"
# The run's figures join bench/results/HISTORY.md; older raw files of this benchmark go.
if [ -s "$results" ]; then python3 "$root/bench/history.py" "$results"; fi
