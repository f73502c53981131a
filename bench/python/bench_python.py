"""Python benchmark: the core benchmark's run (bench/bench_core.cpp) from one Python process through
vexmora.Recorder. N streams replay the input's frames, loaded once, at live pace from their own points
of the clip, pushed by a few pacing threads every 10 ms; each is recorded into files of --max-file
seconds; nothing is read back. Prints one JSON line with bench_core's figures (cpu_s from the first
begin_file to the last on_file_end, less the removal of the ended files; frames_pushed; frames_lost from
the trace log and refused pushes) and cpu_us_per_frame. Never part of the test run; scripts/python-bench.sh
runs it beside bench_core."""

from __future__ import annotations

import argparse
import bisect
import json
import os
import pathlib
import resource
import shutil
import threading
import time

import av

import vexmora
import vexmora.av


def cpu_seconds() -> float:
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def resident_mib() -> float:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def load_clip(path: str):
    with av.open(path) as container:
        feed = vexmora.av.StreamFeed(container)
        frames = [(v, bytes(d), bool(k), ms) for p in container.demux(*feed.streams) for v, d, k, ms in feed.frames(p)]
    frames.sort(key=lambda f: f[3])
    first = frames[0][3]
    frames = [(v, d, k, ms - first) for v, d, k, ms in frames]
    length = max(ms for v, _, _, ms in frames if v) + 1000.0 / feed.video_params.fps
    return feed, frames, length


def lost_in_trace_log(folder: str) -> int:
    marks = ("overwrite, reader=", "new buffer failed", "fwrite(size=")
    lost = 0
    for log in pathlib.Path(folder).glob("*.log") if folder else []:
        lost += sum(1 for line in log.open(errors="replace") if any(m in line for m in marks))
    return lost


class Counts:
    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.pushed = self.refused = self.late = 0
        self.max_late_ms = 0.0


def pace(rec, frames, length, feeds, start, stop, counts: Counts) -> None:
    """Every 10 ms, pushes each of its streams' frames that are due by now."""
    times = [f[3] for f in frames]
    places = []
    for stream, offset in feeds:
        at = bisect.bisect_left(times, offset)
        places.append([stream, offset, at % len(frames), 1 if at == len(frames) else 0])
    pushed = refused = late = 0
    max_late = 0.0
    tick = start
    while not stop.is_set():
        tick += 0.010
        delay = tick - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        now = (time.monotonic() - start) * 1000.0
        for place in places:
            stream, offset, at, passes = place
            while True:
                video, data, key, ms = frames[at]
                t = passes * length + ms - offset
                if t > now:
                    break
                max_late = max(max_late, now - t)
                late += now - t > 100.0
                try:
                    (rec.push_video if video else rec.push_audio)(stream, data, key, t)
                except vexmora.RecorderError:
                    refused += 1
                pushed += 1
                at += 1
                if at == len(frames):
                    at, passes = 0, passes + 1
            place[2], place[3] = at, passes
    with counts.lock:
        counts.pushed += pushed
        counts.refused += refused
        counts.late += late
        counts.max_late_ms = max(counts.max_late_ms, max_late)


def files_per_recording(seconds: int, max_file: int) -> int:
    files, left = 0, seconds
    while left > 0:
        left -= left if left <= max_file * 11 // 10 else max_file
        files += 1
    return files


def main() -> int:
    parser = argparse.ArgumentParser(description="N streams at live pace from Python (see the module text).")
    parser.add_argument("--input", required=True)
    parser.add_argument("--streams", type=int, default=64)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--max-file", type=int, default=30)
    parser.add_argument("--pre", type=int, default=3)
    parser.add_argument("--pacers", type=int, default=2)
    parser.add_argument("--out", default="/tmp/vexmora-python-bench")
    parser.add_argument("--trace-log", default="")
    o = parser.parse_args()
    feed, frames, length = load_clip(o.input)
    out = pathlib.Path(o.out)
    out.mkdir(parents=True, exist_ok=True)

    ended: list[str] = []
    removing = [0.0]
    done = threading.Condition()
    expected = o.streams * files_per_recording(o.seconds, o.max_file)
    marks = {}

    def file_ended(path: str, file_id: int) -> None:
        # On the events thread: its own CPU for the removal is measured and left out, as bench_core does.
        t = time.thread_time()
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size:
            os.remove(path)
        removing[0] += time.thread_time() - t
        with done:
            ended.append(path)
            marks["bytes"] = marks.get("bytes", 0) + size
            marks["cpu1"], marks["t1"] = cpu_seconds(), time.monotonic()
            done.notify_all()

    with vexmora.Recorder(on_file_end=file_ended) as rec:
        base = resident_mib()
        shares = [[] for _ in range(min(o.pacers, o.streams))]
        for i in range(o.streams):
            rec.add_stream(i + 1, video=feed.video_params, audio=feed.audio_params, pre_record=o.pre)
            shares[i % len(shares)].append((i + 1, float((i * 1733) % int(length))))
        stop, counts = threading.Event(), Counts()
        start = time.monotonic()
        pacers = [threading.Thread(target=pace, args=(rec, frames, length, s, start, stop, counts)) for s in shares]
        for t in pacers:
            t.start()
        time.sleep(o.pre + 1)  # the pre-record time and a second more is buffered first
        peak = resident_mib()
        cpu0, t0 = cpu_seconds(), time.monotonic()
        marks["cpu1"], marks["t1"] = cpu0, t0
        for i in range(o.streams):
            folder = out / f"stream-{i + 1}"
            folder.mkdir(exist_ok=True)
            rec.begin_file(i + 1, folder, pre=o.pre, duration=o.seconds, max_file=o.max_file)
        deadline = t0 + o.seconds + 60
        with done:
            while len(ended) < expected and time.monotonic() < deadline:
                done.wait(0.1)
                peak = max(peak, resident_mib())
            # What close() ends later is left out, as bench_core leaves out what its Stop ends.
            files, written, cpu1, t1 = len(ended), marks.get("bytes", 0), marks["cpu1"], marks["t1"]
            removed = removing[0]
        stop.set()
        for t in pacers:
            t.join()
    shutil.rmtree(out, ignore_errors=True)
    cpu = cpu1 - cpu0 - removed
    gb = written / 1e9
    print(json.dumps({
        "streams": o.streams, "seconds": o.seconds, "max_file": o.max_file, "pre": o.pre, "pacers": len(shares),
        "files": files, "files_expected": expected, "gb_written": round(gb, 3), "cpu_s": round(cpu, 3),
        "cpu_s_removing": round(removed, 3), "cpu_s_per_gb": round(cpu / gb, 3) if gb else 0.0,
        "record_wall_s": round(t1 - t0, 3), "base_rss_mib": round(base, 1), "peak_rss_mib": round(peak, 1),
        "mib_per_stream": round((peak - base) / o.streams, 2), "frames_pushed": counts.pushed,
        "frames_lost": lost_in_trace_log(o.trace_log) + counts.refused, "late_pushes": counts.late,
        "max_late_ms": round(counts.max_late_ms, 1), "trace_counted": bool(o.trace_log),
        "cpu_us_per_frame": round(cpu / counts.pushed * 1e6, 2) if counts.pushed else 0.0}))
    return 0 if files == expected else 3


if __name__ == "__main__":
    raise SystemExit(main())
