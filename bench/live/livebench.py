#!/usr/bin/env python3
"""Live-camera benchmark: vexmora-record against ffmpeg and GStreamer on one RTSP server.

For every round, every camera count N and every peer in turn (interleaved, so that the shared machine's load
falls on all of them alike), a fresh RTSP server (rtsp_files.py, pinned to --server-cpus) plays the same clip on
N mounts, and one peer records all N cameras pinned to --cpus until the server ends the streams:

  tool-tcp   one vexmora-record --inputs LIST (RTSP over TCP, the tool's own RTSP client)
  tool-tcp-libav  the same through libavformat's RTSP client (--rtsp-client libavformat)
  tool-udp   the same over UDP
  ffmpeg     N ffmpeg -rtsp_transport tcp -i URL -c copy -f segment processes
  gst        one gst-launch-1.0 with N rtspsrc (TCP) ! depay ! h264parse ! splitmuxsink branches
  tool-file  the reference: vexmora-record on the clip as a file input, --streams N (no network)

Figures per run (GB is 10^9 bytes of files written, MiB 2^20 bytes): user and system CPU seconds per GB, system
calls and context switches per GB (perf stat), peak resident memory per camera, frames the server sent against
frames the peer pushed (vexmora-record) or wrote (ffmpeg, GStreamer), and the RTP packets ffmpeg reported
missing. The raw figures of every run and the medians go into one JSON file.
"""
import argparse
import datetime
import glob
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "load"))
import measure  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20
TICKS = os.sysconf("SC_CLK_TCK")
MISSED = re.compile(r"RTP: missed (\d+) packets")
PEERS = ("tool-tcp", "tool-tcp-libav", "tool-udp", "ffmpeg", "gst", "tool-file")


def leaf_pid(pid):
    """The process at the end of a chain of wrappers (time, perf, taskset exec into the program)."""
    while True:
        try:
            kids = open(f"/proc/{pid}/task/{pid}/children").read().split()
        except OSError:
            return pid
        if not kids:
            return pid
        pid = int(kids[0])


def user_sys(pid):
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return int(fields[11]) / TICKS, int(fields[12]) / TICKS
    except (OSError, IndexError, ValueError):
        return None


def parse_perf(path):
    out = {}
    try:
        for line in open(path):
            parts = line.strip().split(",")
            if len(parts) > 2 and parts[0].isdigit():
                out[parts[2]] = int(parts[0])
    except OSError:
        pass
    return out


class Run:
    """One command: /usr/bin/time -v, perf stat (system calls, context switches), taskset on the given cores."""

    def __init__(self, cmd, stem, cpus, on_line=None):
        self.time_file, self.perf_file = stem + ".time", stem + ".perf"
        full = ["/usr/bin/time", "-v", "-o", self.time_file, "perf", "stat", "-x,", "-o", self.perf_file, "-e",
                "raw_syscalls:sys_enter,context-switches", "--", "taskset", "-c", cpus] + cmd
        self.stderr = open(stem + ".stderr", "wb")
        self.popen = subprocess.Popen(full, stdout=subprocess.PIPE if on_line else subprocess.DEVNULL,
                                      stderr=self.stderr, text=True)
        self.on_line = on_line
        self.reader = None
        if on_line:
            self.reader = threading.Thread(target=self._read, daemon=True)
            self.reader.start()

    def _read(self):
        for line in self.popen.stdout:
            self.on_line(line, self)

    def program(self):
        return leaf_pid(self.popen.pid)

    def wait(self, deadline):
        try:
            self.popen.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            os.kill(self.program(), 9)  # the program itself, by its id
            self.popen.wait()
        if self.reader:
            self.reader.join()
        self.stderr.close()
        t = measure.parse_time_file(self.time_file)
        p = parse_perf(self.perf_file)
        t["syscalls"] = p.get("raw_syscalls:sys_enter", 0)
        t["context_switches"] = p.get("context-switches", 0)
        t["rc"] = self.popen.returncode
        return t


class Server:
    def __init__(self, args, n, stem):
        self.counts = []
        self.popen = subprocess.Popen(["taskset", "-c", args.server_cpus, "/usr/bin/python3",
                                       os.path.join(HERE, "rtsp_files.py"), args.clip, str(n)],
                                      stdout=subprocess.PIPE, stderr=open(stem + ".server.stderr", "wb"), text=True)
        self.port = int(self.popen.stdout.readline())
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.popen.stdout:
            try:
                self.counts.append(json.loads(line))
            except ValueError:
                pass

    def stop(self, sessions):
        # A client that leaves without a TEARDOWN has its session ended when the server sees the connection go.
        deadline = time.monotonic() + 10.0
        while len(self.counts) < sessions and time.monotonic() < deadline:
            time.sleep(0.1)
        self.popen.terminate()
        self.popen.wait()
        self.reader.join()
        return self.counts


def tool_watch():
    """Follows vexmora-record --json: user and system CPU at its last ProcessEnd, and its summary."""
    state = {"at_last_end": None, "summary": None}

    def on_line(line, run):
        try:
            obj = json.loads(line)
        except ValueError:
            return
        if obj.get("event") == "ProcessEnd":
            state["at_last_end"] = user_sys(run.program())
        elif obj.get("event") == "summary":
            state["summary"] = obj

    return state, on_line


def files_bytes(folder):
    return sum(os.path.getsize(p) for p in glob.glob(os.path.join(folder, "**", "*.*"), recursive=True)
               if os.path.isfile(p))


def video_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", path], capture_output=True, text=True)
    try:
        return int(out.stdout.strip().splitlines()[0])
    except (IndexError, ValueError):
        return 0


def missed_rtp(stem_glob):
    total = 0
    for path in glob.glob(stem_glob):
        for m in MISSED.finditer(open(path, errors="replace").read()):
            total += int(m.group(1))
    return total


def run_peer(args, peer, n, out, stem):
    """Runs one peer against a fresh server; returns its figures."""
    os.makedirs(out, exist_ok=True)
    server = None if peer == "tool-file" else Server(args, n, stem)
    urls = [] if server is None else [f"rtsp://127.0.0.1:{server.port}/cam{i}" for i in range(n)]
    deadline = time.monotonic() + args.seconds + 60 + n * 0.2
    wait_s = args.seconds + 30
    state, on_line = tool_watch()
    fig = {"peer": peer, "cameras": n}
    if peer.startswith("tool"):
        cmd = [args.tool, "--duration", str(wait_s if server else args.seconds), "--max-file", str(wait_s),
               "--pre", str(args.pre), "--out", out, "--json"]
        if server:
            listing = stem + ".inputs"
            open(listing, "w").write("".join(u + "\n" for u in urls))
            cmd += ["--inputs", listing, "--reconnect", "0", "--rtsp-transport", peer.split("-")[1]]
            if peer.endswith("-libav"):
                cmd += ["--rtsp-client", "libavformat"]
        else:
            cmd += ["--input", args.nut, "--loop", "--streams", str(n)]
        runs = [Run(cmd, stem, args.cpus, on_line)]
    elif peer == "ffmpeg":
        runs = [Run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "warning", "-rtsp_transport", "tcp", "-i", u,
                     "-c", "copy", "-f", "segment", "-segment_time", str(wait_s), "-segment_format", "avi",
                     os.path.join(out, f"cam{i}-%03d.avi")], f"{stem}.{i}", args.cpus) for i, u in enumerate(urls)]
    else:
        pipe = []  # Matroska: a file stays readable when the pipeline stops on an error
        for i, u in enumerate(urls):
            pipe += f"rtspsrc location={u} protocols=tcp name=s{i} s{i}. ! application/x-rtp,media=video ! " \
                    f"rtph264depay ! h264parse ! queue ! splitmuxsink name=m{i} muxer-factory=matroskamux " \
                    f"location={out}/cam{i}-%03d.mkv max-size-time={wait_s * 10**9} s{i}. ! " \
                    f"application/x-rtp,media=audio ! rtppcmudepay ! queue ! m{i}.audio_%u".split()
        runs = [Run(["gst-launch-1.0", "-e"] + pipe, stem, args.cpus)]
    results = [r.wait(deadline) for r in runs]
    counts = server.stop(n) if server else []
    total = {k: sum(r[k] for r in results) for k in ("user_s", "sys_s", "syscalls", "context_switches")}
    fig["exit_codes"] = sorted({r["rc"] for r in results})
    nbytes = files_bytes(out)
    fig["gb_written"] = round(nbytes / 1e9, 4)
    if peer.startswith("tool") and state["at_last_end"] and state["summary"]:
        # The tool reads each file back once it ends: its checks' CPU by the last end is left out of user time.
        fig["whole_user_s"], fig["whole_sys_s"] = total["user_s"], total["sys_s"]
        total["user_s"], total["sys_s"] = state["at_last_end"]
        total["user_s"] -= state["summary"].get("check_cpu_s_by_last_end", 0.0)
    gb = nbytes / 1e9 or float("nan")
    fig.update(user_s_per_gb=total["user_s"] / gb, sys_s_per_gb=total["sys_s"] / gb,
               cpu_s_per_gb=(total["user_s"] + total["sys_s"]) / gb, syscalls_per_gb=total["syscalls"] / gb,
               context_switches_per_gb=total["context_switches"] / gb)
    if peer == "ffmpeg":
        fig["mib_per_camera"] = statistics.median(r["max_rss_bytes"] for r in results) / MIB
    else:
        fig["mib_per_camera"] = results[0]["max_rss_bytes"] / MIB / n
    sent = sum(c["video_frames"] for c in counts)
    fig["frames_sent"] = sent
    if peer.startswith("tool"):
        s = state["summary"] or {}
        fig["frames_pushed"] = s.get("video_frames_pushed", 0)
        fig["frames_missing_in_files"] = sum(f.get("missing_video_frames", 0) for f in s.get("files", []))
        fig["problems"] = len(s.get("problems", []))
        got = fig["frames_pushed"]
    else:
        got = sum(video_frames(p) for p in sorted(glob.glob(os.path.join(out, "*.*"))))
        fig["frames_written"] = got
    if server:
        fig["frames_lost"] = sent - got
        fig["sessions_counted"] = len(counts)
        # Only ffmpeg says so (a warning); the tool keeps libavformat's log to errors, GStreamer to itself.
        fig["rtp_packets_missed"] = missed_rtp(stem + ".*.stderr") if peer == "ffmpeg" else None
    shutil.rmtree(out, ignore_errors=True)
    return {k: (round(v, 4) if isinstance(v, float) else v) for k, v in fig.items()}


def whole(run):
    """A run that went to its end: the tool's live runs end with code 4, their sources having ended."""
    allowed = {0, 4} if run["peer"] in ("tool-tcp", "tool-tcp-libav", "tool-udp") else {0}
    return set(run["exit_codes"]) <= allowed and run["gb_written"] > 0


def medians(runs):
    out = []
    keys = ("cpu_s_per_gb", "user_s_per_gb", "sys_s_per_gb", "syscalls_per_gb", "context_switches_per_gb",
            "mib_per_camera", "frames_lost")
    for n in sorted({r["cameras"] for r in runs}):
        for peer in PEERS:
            every = [r for r in runs if r["cameras"] == n and r["peer"] == peer]
            group = [r for r in every if whole(r)]
            if not every:
                continue
            row = {"cameras": n, "peer": peer, "runs": len(group), "runs_left_out": len(every) - len(group)}
            for k in keys:
                vals = [r[k] for r in group if r.get(k) is not None]
                if vals:
                    row[k] = round(statistics.median(vals), 4)
                    row[k + "_range"] = [min(vals), max(vals)]
            out.append(row)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--clip", required=True, help="the clip the server plays (MOV: H.264 + G.711)")
    ap.add_argument("--nut", required=True, help="the same clip in NUT, the tool's file input")
    ap.add_argument("--work", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("--cameras", default="16,64")
    ap.add_argument("--peers", default=",".join(PEERS))
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--seconds", type=int, default=40, help="the clip's length (the tool-file run's duration)")
    ap.add_argument("--pre", type=int, default=3)
    ap.add_argument("--cpus", default="0,1", help="the two measured cores")
    ap.add_argument("--server-cpus", default="2-5")
    args = ap.parse_args()
    doc = {"date": datetime.datetime.now(datetime.timezone.utc).isoformat(), "machine": measure.machine(),
           "options": vars(args), "runs": []}
    peers = args.peers.split(",")
    for rnd in range(args.rounds):
        for n in [int(x) for x in args.cameras.split(",")]:
            for i, peer in enumerate(peers[rnd % len(peers):] + peers[:rnd % len(peers)]):
                stem = os.path.join(args.work, f"r{rnd}-{n}-{peer}")
                fig = run_peer(args, peer, n, os.path.join(args.work, "out"), stem)
                fig["round"] = rnd
                doc["runs"].append(fig)
                print(json.dumps(fig), flush=True)
                doc["summary"] = medians(doc["runs"])
                with open(args.results, "w") as f:
                    json.dump(doc, f, indent=1)
    for row in doc["summary"]:
        print(json.dumps(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
