"""The recorder service under load: N cameras (the load benchmark's 4 Mbit/s input, looped at live pace), each
recording an event that triggers keep extending, pinned to the given cores. Measures the API's latency while
everything records (a trigger that begins a recording, one that extends it, GET /api/v1/cameras), and the whole
process's CPU per GB written and memory per camera. Not part of the test run.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "load"))
from measure import proc_cpu_rss  # noqa: E402


def call(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method)
    if data is not None:
        req.add_header("Content-Type", "application/json")
    start = time.monotonic()
    try:
        with urllib.request.urlopen(req, timeout=30) as res:
            res.read()
            status = res.status
    except urllib.error.HTTPError as e:
        status = e.code
    return status, (time.monotonic() - start) * 1000.0


def pct(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return round(ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))], 2)


def dir_bytes(root):
    total = 0
    for folder, _, files in os.walk(root):
        for name in files:
            try:
                total += os.lstat(os.path.join(folder, name)).st_size
            except OSError:
                pass
    return total


class Deleted:
    """Bytes retention deleted, from the service's retention_delete lines."""

    def __init__(self, stream):
        self.bytes = 0
        self.api = None
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            if " API on http://" in line:
                self.api = line.split("API on ")[1].split("/api/")[0]
            elif '"retention_delete"' in line:
                self.bytes += json.loads(line.split("vexmora-recorder: ", 1)[1])["bytes"]


def run(args):
    work = tempfile.mkdtemp(prefix="vx-service-bench-", dir=args.work)
    root = os.path.join(work, "rec")
    config = os.path.join(work, "bench.yaml")
    with open(config, "w") as f:
        f.write(f"storage:\n  root: {root}\napi:\n  listen: 127.0.0.1:0\nretention:\n"
                f"  max_size_per_camera: {args.keep_mib}MiB\n  check_every: 5s\ncameras:\n")
        for i in range(args.cameras):
            f.write(f"  - name: cam{i:04d}\n    url: {args.input}\n    loop: true\n    mode: events\n"
                    f"    pre_record: 3\n    post_record: 20\n    file_length: 30\n")
    cmd = ([ "taskset", "-c", args.cpus] if args.cpus else []) + [args.recorder, "--config", config]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    deleted = Deleted(proc.stdout)
    base_rss = None
    try:
        while deleted.api is None:
            time.sleep(0.1)
        base = deleted.api
        # Every camera buffering before anything is measured.
        while True:
            _, _ = call(base, "GET", "/api/v1/cameras")
            with urllib.request.urlopen(base + "/api/v1/cameras") as res:
                cams = json.loads(res.read())["cameras"]
            if all(c["state"] == "buffering" for c in cams):
                break
            time.sleep(1.0)
        base_cpu, base_rss = proc_cpu_rss(proc.pid)
        begins = []
        for c in cams:
            status, ms = call(base, "POST", f"/api/v1/cameras/{c['name']}/events", {"post": 20})
            assert status == 201, status
            begins.append(ms)
        start = time.monotonic()
        start_cpu, _ = proc_cpu_rss(proc.pid)
        start_bytes = dir_bytes(root)
        extends, gets = [], []
        peak_rss = 0
        next_get = start
        while time.monotonic() - start < args.seconds:
            # Every camera's recording is extended about every 10 s, in random order.
            name = f"cam{random.randrange(args.cameras):04d}"
            status, ms = call(base, "POST", f"/api/v1/cameras/{name}/events", {"post": 20})
            if status in (200, 201):
                extends.append(ms)
            if time.monotonic() >= next_get:
                _, ms = call(base, "GET", "/api/v1/cameras")
                gets.append(ms)
                next_get += 1.0
                peak_rss = max(peak_rss, proc_cpu_rss(proc.pid)[1])
            time.sleep(max(0.0, 10.0 / args.cameras - 0.001))
        end_cpu, end_rss = proc_cpu_rss(proc.pid)
        written = dir_bytes(root) - start_bytes + deleted.bytes
        wall = time.monotonic() - start
    finally:
        proc.terminate()
        proc.wait(timeout=120)
        subprocess.run(["rm", "-rf", work], check=False)
    return {
        "benchmark": "service",
        "cameras": args.cameras,
        "cpus": args.cpus,
        "seconds": round(wall, 1),
        "trigger_begin_ms": {"p50": pct(begins, 50), "p99": pct(begins, 99), "max": pct(begins, 100)},
        "trigger_extend_ms": {"p50": pct(extends, 50), "p99": pct(extends, 99), "max": pct(extends, 100),
                              "count": len(extends)},
        "get_cameras_ms": {"p50": pct(gets, 50), "p99": pct(gets, 99), "max": pct(gets, 100)},
        "cpu_s_per_gb": round((end_cpu - start_cpu) / (written / 1e9), 3) if written else None,
        "gb_written": round(written / 1e9, 3),
        "mib_per_camera": round(max(peak_rss, end_rss) / args.cameras / 2**20, 2),
        "buffering_mib_per_camera": round(base_rss / args.cameras / 2**20, 2) if base_rss else None,
        "date": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
    }


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--recorder", required=True)
    p.add_argument("--input", required=True)
    p.add_argument("--work", default="/tmp")
    p.add_argument("--cameras", type=int, default=256)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--cpus", default="0,1")
    p.add_argument("--keep-mib", type=int, default=40, help="retention: the finished files kept per camera")
    p.add_argument("--results")
    args = p.parse_args()
    figures = run(args)
    line = json.dumps(figures)
    print(line)
    if args.results:
        with open(args.results, "w") as f:
            f.write(line + "\n")


if __name__ == "__main__":
    main()
