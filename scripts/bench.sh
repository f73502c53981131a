#!/usr/bin/env bash
# Builds the micro benchmarks (Release) and runs them; the raw figures of both programs and the ratios
# against their baselines go to bench/results/<UTC date and time>.json, and the ratios are printed; the
# figures join bench/results/HISTORY.md and older raw files of this benchmark are removed.
#   scripts/bench.sh [extra Google Benchmark options, e.g. --benchmark_min_time=0.5]
# Build folder: $VX_BENCH_BUILD, else build/bench. Repetitions: $VX_BENCH_REPS (default 3; medians are used).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BENCH_BUILD:-$root/build/bench}
reps=${VX_BENCH_REPS:-3}
jobs=${JOBS:-4}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_intake bench_writer -j "$jobs"

stamp=$(date -u +%Y-%m-%dT%H%M%SZ)
mkdir -p "$root/bench/results"
out="$root/bench/results/$stamp.json"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for b in bench_intake bench_writer; do
  "$build/bench/$b" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_out="$tmp/$b.json" --benchmark_out_format=json "$@"
done

python3 - "$tmp/bench_intake.json" "$tmp/bench_writer.json" "$out" <<'PY'
import json, sys
intake, writer = (json.load(open(p)) for p in sys.argv[1:3])
out = sys.argv[3]

# Medians of the repetitions; a single repetition has no aggregates, its one run stands for itself.
def medians(doc):
    agg = {b["run_name"]: b["bytes_per_second"] for b in doc["benchmarks"] if b.get("aggregate_name") == "median"}
    return agg or {b["run_name"]: b["bytes_per_second"] for b in doc["benchmarks"] if b.get("run_type") == "iteration"}

mi, mw = medians(intake), medians(writer)
ratios = {}
for size in (4096, 65536, 262144):
    for streams in (1, 64, 1024):
        name = f"BM_AddVideoFrame/bytes:{size}/streams:{streams}"
        ratios[f"AddVideoFrame {size >> 10} KiB, {streams} streams / memcpy (ring)"] = \
            mi[name] / mi[f"BM_MemcpyRing/bytes:{size}"]
        ratios[f"AddVideoFrame {size >> 10} KiB, {streams} streams / memcpy (one buffer)"] = \
            mi[name] / mi[f"BM_MemcpyOne/bytes:{size}"]
for size in (4096, 65536, 262144):
    ratios[f"RecordOneVideoFrame {size >> 10} KiB frames / fwrite 2 MiB"] = \
        mw[f"BM_RecordOneVideoFrame/frame:{size}/real_time"] / mw[f"BM_Fwrite2MiB/frame:{size}/real_time"]
    ratios[f"RecordOneVideoFrame {size >> 10} KiB frames / copy into 2 MiB, then fwrite"] = \
        mw[f"BM_RecordOneVideoFrame/frame:{size}/real_time"] / mw[f"BM_CopyThenFwrite/frame:{size}/real_time"]
json.dump({"context": intake["context"], "ratios": ratios,
           "bench_intake": intake["benchmarks"], "bench_writer": writer["benchmarks"]},
          open(out, "w"), indent=1)
for k, v in ratios.items():
    print(f"{v:6.2f}  {k}")
print(f"results: {out}")
PY
python3 "$root/bench/history.py" "$out"
