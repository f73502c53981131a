#!/usr/bin/env bash
# Live-camera benchmark (never part of the test run): vexmora-record against ffmpeg and GStreamer, all recording
# the same RTSP server's cameras on the same two pinned cores, in interleaved runs.
#   scripts/live-bench.sh [--cameras 16,64] [--rounds 2] [--seconds 40] [--cpus 0,1] [--server-cpus 2-5]
#                         [--peers tool-tcp,tool-tcp-libav,tool-udp,ffmpeg,gst,tool-file]
# Other options: bench/live/livebench.py --help. The server (bench/live/rtsp_files.py) plays a clip cut from the
# load benchmarks' input (720p H.264 at 4 Mbit/s, 25 fps, G.711) as it stands, so it encodes nothing; keep its
# cores apart from the measured ones. Raw figures go to bench/results/live-<UTC>.json, a line per point to
# bench/results/HISTORY.md. Work folder: $VX_LIVE_WORK (default /tmp/vexmora-live); build: build/load (Release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_LOAD_BUILD:-$root/build/load}
work=${VX_LIVE_WORK:-/tmp/vexmora-live}
jobs=${JOBS:-4}
seconds=40
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[$i]}" = --seconds ]; then seconds=${args[$((i + 1))]}; fi
done

for tool in ffmpeg ffprobe gst-launch-1.0 perf taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh" >&2; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("GstRtspServer", "1.0")' ||
  { echo "GStreamer's RTSP server for Python is missing: scripts/install-deps.sh" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vexmora-record -j "$jobs" >/dev/null

. "$root/scripts/load-input.sh"
load_input "$work"
clip=$work/clip-${seconds}s
for ext in mov nut; do
  if [ ! -s "$clip.$ext" ]; then
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$input" -t "$seconds" -c copy -f "$ext" "$clip.part.$ext"
    mv "$clip.part.$ext" "$clip.$ext"
  fi
done

stamp=$(date -u +%Y-%m-%dT%H%M%SZ)
results=$root/bench/results/live-$stamp.json
python3 "$root/bench/live/livebench.py" --tool "$build/tools/vexmora-record" --clip "$clip.mov" --nut "$clip.nut" \
  --work "$work" --results "$results" "$@"
if [ -s "$results" ]; then python3 "$root/bench/history.py" "$results"; fi
