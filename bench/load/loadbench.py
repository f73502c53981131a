#!/usr/bin/env python3
"""Whole-process load benchmarks of vexmora-record.

  vs-ffmpeg  N streams recorded in real time by one vexmora-record against N ffmpeg segment processes on the
             same input: CPU seconds per GB written and memory per stream.
  scale      N streams on a few pinned cores, each file checked and deleted when it ends (--discard): frames
             lost, CPU use, memory, disk, pace of the input; optionally stops at the first N that fails.

Raw figures of every run go into one JSON file (command lines, date, machine) for later comparison.
GB means 10^9 bytes, MiB 2^20 bytes.
"""
import argparse
import datetime
import json
import os
import shutil
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

MIB = 1 << 20


def dir_bytes(path):
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass
    return total


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


class DiskWatch:
    """Samples free space and bytes under a folder every second while a run lasts."""

    def __init__(self, folder, every=1.0):
        self.folder = folder
        self.min_free = None
        self.max_used = 0
        self._stop = threading.Event()
        self._every = every
        self._t = threading.Thread(target=self._loop, daemon=True)
        self._t.start()

    def _loop(self):
        while True:
            try:
                f = free_bytes(self.folder)
                self.min_free = f if self.min_free is None else min(self.min_free, f)
                self.max_used = max(self.max_used, dir_bytes(self.folder))
            except OSError:
                pass
            if self._stop.wait(self._every):
                return

    def done(self):
        self._stop.set()
        self._t.join()
        return {"min_free_bytes": self.min_free, "max_bytes_in_folder": self.max_used}


def tool_command(args, streams, out, discard):
    cmd = [args.tool, "--input", args.input, "--loop", "--streams", str(streams), "--duration", str(args.duration),
           "--max-file", str(args.max_file), "--pre", str(args.pre), "--out", out, "--json"]
    if discard:
        cmd.append("--discard")
    return cmd


class ToolWatch:
    """Follows a vexmora-record --json run: the CPU spent when its last ProcessEnd before the summary came."""

    def __init__(self):
        self.record_cpu_s = None
        self.record_wall_s = None
        self.first_end_cpu_s = None  # with one file per recording: the CPU of recording, before any check
        self.first_end_wall_s = None
        self.summary = None
        self.errors = []
        self.events = 0

    def __call__(self, line, sample):
        try:
            obj = json.loads(line)
        except ValueError:
            return
        ev = obj.get("event")
        if ev == "ProcessEnd":
            self.events += 1
            if sample is not None:
                self.record_wall_s, self.record_cpu_s = sample[0], sample[1]
                if self.first_end_cpu_s is None:
                    self.first_end_wall_s, self.first_end_cpu_s = sample[0], sample[1]
        elif ev == "summary":
            self.summary = obj
        elif ev in ("error", "warning"):
            self.errors.append(obj.get("message", ""))


def summarize_tool(summary, fps, duration, max_file):
    """Frames lost and coverage from a tool summary."""
    files = summary.get("files", []) if summary else []
    per_stream = {}
    for f in files:
        parent = os.path.basename(os.path.dirname(f.get("path", "")))
        per_stream[parent] = per_stream.get(parent, 0) + int(f.get("video_frames", 0))
    want = fps * duration
    cover = [v / want for v in per_stream.values()] if want > 0 else []
    seconds = summary.get("seconds", 0.0) if summary else 0.0
    pushed = summary.get("video_frames_pushed", 0) if summary else 0
    return {
        "files": len(files),
        "unreadable_files": sum(1 for f in files if not f.get("readable")),
        "bytes": sum(int(f.get("bytes", 0)) for f in files),
        "missing_video_frames": sum(int(f.get("missing_video_frames", 0)) for f in files),
        "missing_audio_frames": sum(int(f.get("missing_audio_frames", 0)) for f in files),
        "problems": (summary.get("problems", []) if summary else ["no summary"])[:20],
        "problem_count": len(summary.get("problems", [])) if summary else 1,
        "streams_seen": len(per_stream),
        # Video frames a stream's files hold against the recording's duration at the input's rate; files begin
        # with their pre-record, so a healthy run is above 1.
        "min_stream_coverage": round(min(cover), 4) if cover else 0.0,
        # Media seconds of the shortest file against the longest-file setting: files end on the recorder's clock,
        # so a feeder that fell behind shows as files holding less than their time.
        "min_file_span": round(min(float(f.get("seconds", 0.0)) for f in files) / max_file, 4)
        if files and max_file > 0 else 0.0,
        # Video frames pushed against the run's seconds at the input's rate (the tool's own checks at the end
        # of the run count against it).
        "input_pace": round(pushed / (fps * seconds), 4) if seconds > 0 else 0.0,
        "tool_seconds": seconds,
        "video_frames_pushed": pushed,
        # CPU seconds of the read-back checks, measured by the tool on its checking threads (CPU time of each
        # thread, user + system): in all, and of the checks that had finished by the last ProcessEnd.
        "check_cpu_s": summary.get("check_cpu_s") if summary else None,
        "check_cpu_s_by_last_end": summary.get("check_cpu_s_by_last_end") if summary else None,
    }


def run_tool(args, streams, out, discard, cpus, tag):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out, exist_ok=True)
    watch = ToolWatch()
    cmd = tool_command(args, streams, out, discard)
    m = measure.Measured(cmd, os.path.join(args.work, f"{tag}.time"), cpus=cpus, on_line=watch,
                         stdout_file=os.path.join(args.work, f"{tag}.jsonl"),
                         stderr_file=os.path.join(args.work, f"{tag}.stderr"))
    disk = DiskWatch(out)
    res = m.wait()
    res.update(disk.done())
    res["command"] = " ".join(([f"taskset -c {cpus}"] if cpus else []) + cmd)
    res["streams"] = streams
    res["record_cpu_s"] = watch.record_cpu_s
    res["record_wall_s"] = watch.record_wall_s
    res["first_end_cpu_s"] = watch.first_end_cpu_s
    res["first_end_wall_s"] = watch.first_end_wall_s
    res["tool"] = summarize_tool(watch.summary, args.fps, args.duration, min(args.max_file, args.duration))
    res["tool_errors"] = watch.errors[:10]
    res["cores_profile"] = measure.cpu_profile(m.samples)
    res["peak_threads"] = max((s[3] for s in m.samples), default=0)
    # Resident memory about every 10 s: slot buffers only grow, so memory per stream rises with the run's length.
    res["rss_mib_profile"] = [(round(s[0]), round(s[2] / MIB, 1)) for i, s in enumerate(m.samples) if i % 10 == 0]
    if not args.keep:
        shutil.rmtree(out, ignore_errors=True)
    return res


def run_ffmpeg(args, n, out_root, tag):
    shutil.rmtree(out_root, ignore_errors=True)
    procs = []
    for i in range(n):
        out = os.path.join(out_root, f"ff-{i + 1}")
        os.makedirs(out, exist_ok=True)
        cmd = [args.ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1",
               "-i", args.input, "-t", str(args.duration + args.pre + 1), "-c", "copy", "-f", "segment",
               "-segment_time", str(args.max_file), "-segment_format", "avi", os.path.join(out, "OUT_%03d.avi")]
        procs.append((cmd, measure.Measured(cmd, os.path.join(args.work, f"{tag}-{i + 1}.time"), cpus=args.cpus,
                                            stderr_file=os.path.join(args.work, f"{tag}-{i + 1}.stderr"))))
    results = [m.wait() for _, m in procs]
    total = {
        "processes": n,
        "command": " ".join(([f"taskset -c {args.cpus}"] if args.cpus else []) + procs[0][0]) if procs else "",
        "cpu_s": round(sum(r["cpu_s"] for r in results), 3),
        "user_s": round(sum(r["user_s"] for r in results), 3),
        "sys_s": round(sum(r["sys_s"] for r in results), 3),
        "max_rss_bytes_sum": sum(r["max_rss_bytes"] for r in results),
        "max_rss_bytes_each": max((r["max_rss_bytes"] for r in results), default=0),
        "wall_s": max((r["wall_s"] for r in results), default=0.0),
        "exit_status": [r["exit_status"] for r in results],
        "bytes": dir_bytes(out_root),
        "files": sum(len(fs) for _, _, fs in os.walk(out_root)),
    }
    if not args.keep:
        shutil.rmtree(out_root, ignore_errors=True)
    return total


def per_gb(cpu, nbytes):
    return round(cpu / (nbytes / 1e9), 4) if nbytes > 0 and cpu is not None else None


def cmd_vs_ffmpeg(args, doc):
    streams = [int(s) for s in args.streams.split(",")]
    base = run_tool(args, 1, os.path.join(args.work, "vx-1"), False, args.cpus, "vx-1")
    doc["baseline"] = base
    base_rss = base["max_rss_bytes"]
    print(f"baseline: 1 stream, peak RSS {base_rss / MIB:.1f} MiB", flush=True)
    doc["runs"] = []
    for n in streams:
        vx = run_tool(args, n, os.path.join(args.work, f"vx-{n}"), False, args.cpus, f"vx-{n}")
        ff = run_ffmpeg(args, n, os.path.join(args.work, f"ff-{n}"), f"ff-{n}")
        vx_gb = vx["tool"]["bytes"]
        checks = vx["tool"]["check_cpu_s"]
        checks_recording = vx["tool"]["check_cpu_s_by_last_end"]
        fig = {
            "streams": n,
            "vexmora_cpu_s_per_gb_recording": per_gb(vx["record_cpu_s"], vx_gb),
            "vexmora_cpu_s_per_gb_whole_process": per_gb(vx["cpu_s"], vx_gb),
            # Without the tool's read-back checks: the recorder and the feeding of the input, the work ffmpeg
            # does too. Checks still running at the last ProcessEnd stay in the recording figure.
            "vexmora_cpu_s_per_gb_recording_without_checks": per_gb(
                vx["record_cpu_s"] - checks_recording, vx_gb)
            if vx["record_cpu_s"] is not None and checks_recording is not None else None,
            "vexmora_cpu_s_per_gb_whole_process_without_checks": per_gb(vx["cpu_s"] - checks, vx_gb)
            if checks is not None else None,
            "vexmora_check_cpu_s_per_gb": per_gb(checks, vx_gb),
            "ffmpeg_cpu_s_per_gb": per_gb(ff["cpu_s"], ff["bytes"]),
            "vexmora_mib_per_stream": round((vx["max_rss_bytes"] - base_rss) / n / MIB, 3),
            "ffmpeg_mib_per_process": round(ff["max_rss_bytes_sum"] / n / MIB, 3),
            "vexmora_gb": round(vx_gb / 1e9, 4),
            "ffmpeg_gb": round(ff["bytes"] / 1e9, 4),
            "vexmora_frames_lost": vx["tool"]["missing_video_frames"] + vx["tool"]["missing_audio_frames"],
            "vexmora_exit_status": vx["exit_status"],
        }
        r = fig["vexmora_cpu_s_per_gb_recording"]
        f = fig["ffmpeg_cpu_s_per_gb"]
        fig["ffmpeg_over_vexmora_recording"] = round(f / r, 3) if r and f else None
        c = fig["vexmora_cpu_s_per_gb_recording_without_checks"]
        fig["ffmpeg_over_vexmora_recording_without_checks"] = round(f / c, 3) if c and f else None
        w = fig["vexmora_cpu_s_per_gb_whole_process"]
        fig["ffmpeg_over_vexmora_whole_process"] = round(f / w, 3) if w and f else None
        doc["runs"].append({"figures": fig, "vexmora": vx, "ffmpeg": ff})
        print(json.dumps(fig), flush=True)


def run_scale_point(args, n):
    """n streams spread over args.procs processes, all pinned to args.cpus, started together."""
    k = args.procs if args.procs > 0 else -(-n // args.per_process)
    k = max(1, min(k, n))
    shares = [n // k + (1 if i < n % k else 0) for i in range(k)]
    out_root = os.path.join(args.work, f"scale-{n}")
    shutil.rmtree(out_root, ignore_errors=True)
    os.makedirs(out_root, exist_ok=True)
    disk = DiskWatch(out_root, every=2.0)
    runs = []
    threads = []
    for i, share in enumerate(shares):
        out = os.path.join(out_root, f"p{i + 1}")
        box = {}
        t = threading.Thread(target=lambda b=box, s=share, o=out, i=i: b.update(
            run_tool(args, s, o, True, args.cpus, f"scale-{n}-p{i + 1}")))
        t.start()
        threads.append(t)
        runs.append(box)
    for t in threads:
        t.join()
    d = disk.done()
    if not args.keep:
        shutil.rmtree(out_root, ignore_errors=True)
    tools = [r["tool"] for r in runs]
    lost = sum(t["missing_video_frames"] + t["missing_audio_frames"] for t in tools)
    wall = max(r["wall_s"] for r in runs)
    cpu = sum(r["cpu_s"] for r in runs)
    fig = {
        "streams": n,
        "processes": k,
        "cpus": args.cpus,
        "frames_lost": lost,
        "problems": sum(t["problem_count"] for t in tools),
        "exit_status": sorted({r["exit_status"] for r in runs}, key=str),
        "files": sum(t["files"] for t in tools),
        "gb_written": round(sum(t["bytes"] for t in tools) / 1e9, 3),
        "min_stream_coverage": min(t["min_stream_coverage"] for t in tools),
        "min_input_pace": min(t["input_pace"] for t in tools),
        "min_file_span": min(t["min_file_span"] for t in tools),
        "cpu_s": round(cpu, 2),
        "check_cpu_s": round(sum(t["check_cpu_s"] or 0.0 for t in tools), 2),
        "cpu_s_to_first_file_end": round(sum(r["first_end_cpu_s"] or 0.0 for r in runs), 2),
        "mean_cores": round(cpu / wall, 3) if wall else None,
        "peak_rss_mib": round(sum(r["max_rss_bytes"] for r in runs) / MIB, 1),
        "wall_s": wall,
        "min_free_gb": round(d["min_free_bytes"] / 1e9, 2) if d["min_free_bytes"] is not None else None,
        "max_gb_in_flight": round(d["max_bytes_in_folder"] / 1e9, 3),
    }
    fig["ok"] = (lost == 0 and fig["problems"] == 0 and fig["exit_status"] == [0]
                 and fig["min_stream_coverage"] >= 1.0 and fig["min_file_span"] >= 0.98)
    return {"figures": fig, "processes": runs}


def cmd_scale(args, doc):
    doc["runs"] = []
    best = None
    for n in [int(s) for s in args.streams.split(",")]:
        r = run_scale_point(args, n)
        doc["runs"].append(r)
        print(json.dumps(r["figures"]), flush=True)
        if r["figures"]["ok"]:
            best = n if best is None else max(best, n)
        elif args.stop_at_first_loss:
            break
    doc["largest_ok"] = best


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mode", choices=["vs-ffmpeg", "scale"])
    p.add_argument("--tool", required=True, help="vexmora-record to run")
    p.add_argument("--input", required=True, help="input media (H.264 + G.711, Annex B)")
    p.add_argument("--ffmpeg", default="ffmpeg")
    p.add_argument("--work", default="/tmp/vexmora-load", help="folder for recordings and raw logs")
    p.add_argument("--results", required=True, help="JSON file the raw figures go to")
    p.add_argument("--streams", default=None, help="comma-separated stream counts")
    p.add_argument("--duration", type=int, default=60, help="seconds each recording lasts")
    p.add_argument("--max-file", type=int, default=30, help="longest file / ffmpeg segment, seconds")
    p.add_argument("--pre", type=int, default=3)
    p.add_argument("--fps", type=float, default=25.0, help="the input's video rate")
    p.add_argument("--cpus", default=None,
                   help="cores to pin to (taskset -c); scale: default 0,1; vs-ffmpeg: both sides, default not pinned")
    p.add_argument("--procs", type=int, default=0,
                   help="scale: processes to spread the streams over (default: as few as --per-process allows)")
    p.add_argument("--per-process", type=int, default=1024,
                   help="scale: most streams one vexmora-record takes (its --streams limit)")
    p.add_argument("--stop-at-first-loss", action="store_true")
    p.add_argument("--keep", action="store_true", help="keep the recordings")
    args = p.parse_args()
    if args.streams is None:
        args.streams = "8,16" if args.mode == "vs-ffmpeg" else "64,128,256,512,1000"
    if args.cpus is None and args.mode == "scale":
        args.cpus = "0,1"
    args.tool = os.path.abspath(args.tool)
    args.input = os.path.abspath(args.input)
    os.makedirs(args.work, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    doc = {
        "benchmark": f"load {args.mode}",
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "machine": measure.machine(),
        "command": " ".join([os.path.basename(sys.argv[0])] + sys.argv[1:]),
        "options": vars(args),
    }
    try:
        (cmd_vs_ffmpeg if args.mode == "vs-ffmpeg" else cmd_scale)(args, doc)
    finally:
        os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
        with open(args.results, "w") as f:
            json.dump(doc, f, indent=1)
        print(f"results: {args.results}", flush=True)


if __name__ == "__main__":
    main()
