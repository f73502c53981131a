#!/usr/bin/env python3
"""Keeps bench/results small: one line per benchmark point in bench/results/HISTORY.md, and only the newest
raw JSON file of each benchmark.

  bench/history.py RESULT.json [...]   adds the files' points to the table, then removes older raw files of
                                       the same benchmarks (their figures stay in the table)
  bench/history.py --no-prune ...      only adds to the table

A benchmark is named by its file name without the UTC stamp: "micro" for <stamp>.json, "load-scale" for
load-scale-<stamp>.json, "core" for core-<stamp>.json and so on.
"""
import argparse
import glob
import json
import os
import re
import sys

STAMP = re.compile(r"^(?:(?P<kind>.+)-)?(?P<stamp>\d{4}-\d{2}-\d{2}T\d{6}Z)\.json$")
HEADER = ("# Benchmark history\n\n"
          "One line per point of every committed run; the raw file of a run is kept until a newer run of the same\n"
          "benchmark replaces it (`bench/history.py`). CPU is user + system of the whole process; GB is 10^9 bytes,\n"
          "MiB 2^20 bytes.\n\n"
          "| Date (UTC) | Benchmark | Point | Figures |\n|---|---|---|---|\n")


def kind_of(path):
    m = STAMP.match(os.path.basename(path))
    if not m:
        return None, None
    return m.group("kind") or "micro", m.group("stamp")


def fmt(v):
    if isinstance(v, float):
        return f"{v:.3g}" if abs(v) < 100 else f"{v:.0f}"
    return str(v)


def pick(d, keys):
    return ", ".join(f"{k} {fmt(d[k])}" for k in keys if k in d)


def rows(path):
    kind, stamp = kind_of(path)
    doc = json.load(open(path))
    if kind == "micro":
        r = doc.get("ratios", {})
        keys = [k for k in r if "64 KiB" in k]
        yield stamp, kind, "64 KiB frames", "; ".join(f"{k}: {r[k]:.2f}" for k in keys)
    elif kind == "load-scale":
        for run in doc.get("runs", []):
            f = run.get("figures", {})
            point = f"{f.get('streams')} streams, {f.get('processes')} proc, {doc['options'].get('duration')} s"
            extra = ""
            if f.get("gb_written"):
                extra = f", cpu_s_per_gb {f['cpu_s'] / f['gb_written']:.2f}"
            yield stamp, kind, point, pick(f, ["ok", "frames_lost", "min_file_span", "min_input_pace", "cpu_s",
                                              "check_cpu_s", "gb_written", "mean_cores", "peak_rss_mib"]) + extra
    elif kind == "load-vs-ffmpeg":
        for run in doc.get("runs", []):
            f = run.get("figures", {})
            yield stamp, kind, f"{f.get('streams')} streams", pick(
                f, ["vexmora_cpu_s_per_gb_recording", "vexmora_cpu_s_per_gb_recording_without_checks",
                    "vexmora_check_cpu_s_per_gb", "vexmora_cpu_s_per_gb_whole_process", "ffmpeg_cpu_s_per_gb",
                    "ffmpeg_over_vexmora_recording", "ffmpeg_over_vexmora_recording_without_checks",
                    "vexmora_mib_per_stream", "ffmpeg_mib_per_process", "vexmora_frames_lost"])
    elif kind == "core":
        for run in doc.get("runs", []):
            f = run.get("figures", {})
            yield stamp, kind, f"{f.get('streams')} streams, {f.get('seconds')} s", pick(
                f, ["cpu_s_per_gb", "cpu_s", "cpu_s_removing", "gb_written", "mib_per_stream", "frames_lost",
                    "late_pushes"])
    elif kind == "python":
        f = doc.get("runs", {}).get("python", {})
        per = {f"cpu_us_per_frame_{side}": v for side, v in doc.get("cpu_us_per_frame", {}).items()}
        yield stamp, kind, f"{f.get('streams')} streams, {f.get('seconds')} s", pick(
            dict(per, python_over_cpp=doc.get("python_over_cpp"), **f),
            ["cpu_us_per_frame_python", "cpu_us_per_frame_cpp", "python_over_cpp", "cpu_s_per_gb", "frames_lost",
             "late_pushes", "mib_per_stream"])
    elif kind == "service":
        flat = {k: v for k, v in doc.items() if not isinstance(v, dict)}
        for part in ("trigger_begin_ms", "trigger_extend_ms", "get_cameras_ms"):
            for q in ("p50", "p99"):
                flat[f"{part}_{q}"] = doc.get(part, {}).get(q)
        yield stamp, kind, f"{doc.get('cameras')} cameras, {doc.get('seconds')} s, cpus {doc.get('cpus')}", pick(
            flat, ["trigger_begin_ms_p99", "trigger_extend_ms_p50", "trigger_extend_ms_p99", "get_cameras_ms_p50",
                   "get_cameras_ms_p99", "cpu_s_per_gb", "gb_written", "mib_per_camera"])
    elif kind == "live":
        for row in doc.get("summary", []):
            yield stamp, kind, f"{row.get('cameras')} cameras, {row.get('peer')}, {row.get('runs')} runs", pick(
                row, ["cpu_s_per_gb", "user_s_per_gb", "sys_s_per_gb", "syscalls_per_gb", "context_switches_per_gb",
                      "mib_per_camera", "frames_lost"])
    else:
        yield stamp, kind, "", "(no summary for this benchmark)"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="+")
    ap.add_argument("--no-prune", action="store_true")
    args = ap.parse_args()

    folder = os.path.dirname(os.path.abspath(args.files[0]))
    table = os.path.join(folder, "HISTORY.md")
    text = open(table).read() if os.path.exists(table) else HEADER
    for path in sorted(args.files, key=lambda p: kind_of(p)[1] or ""):
        for stamp, kind, point, figures in rows(path):
            line = f"| {stamp} | {kind} | {point} | {figures} |\n"
            if line not in text:
                text += line
    with open(table, "w") as out:
        out.write(text)

    if args.no_prune:
        return 0
    newest = {}
    for path in glob.glob(os.path.join(folder, "*.json")):
        kind, stamp = kind_of(path)
        if kind and (kind not in newest or stamp > newest[kind][0]):
            newest[kind] = (stamp, path)
    for path in glob.glob(os.path.join(folder, "*.json")):
        kind, stamp = kind_of(path)
        if kind and newest[kind][1] != path:
            os.remove(path)
            print(f"removed {os.path.basename(path)} (its figures are in HISTORY.md)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
