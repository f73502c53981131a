# Helpers of the service's whole-program tests: the service started on a configuration of the test's own,
# a small client of its API and its event stream, a live RTSP camera on loopback, and ffprobe.
import json
import os
import queue
import signal
import subprocess
import threading
import time
import urllib.error
import urllib.request

RECORDER = os.environ["VX_RECORDER"]
RTSP_SERVER = os.environ["VX_RTSP_SERVER"]
SAMPLE = os.environ["VX_SAMPLE"]
FFPROBE = os.environ.get("VX_FFPROBE", "ffprobe")
PYTHON = os.environ.get("VX_SYSTEM_PYTHON", "/usr/bin/python3")


def wait_for(what, done, bound=30.0, step=0.05):
    """Waits until done() is true; a hang guard, not a timing."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Service:
    """vexmora-recorder on a configuration file; its output lines are kept as they come."""

    def __init__(self, config_path):
        self.config_path = config_path
        self.lines = []
        self.errors = []
        self.proc = subprocess.Popen([RECORDER, "--config", config_path], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self._readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, self.errors), daemon=True)]
        for r in self._readers:
            r.start()
        line = wait_for("the API line", lambda: next((l for l in self.lines if " API on http://" in l), None)
                        or (self.proc.poll() is not None and "exited"), bound=20)
        assert line != "exited", f"the service ended: {self.errors}"
        self.base = line.split("API on ")[1].split()[0].split("/api/")[0]

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def events(self, kind=None):
        """The events the service printed, as objects."""
        found = []
        for line in list(self.lines):
            text = line.split("vexmora-recorder: ", 1)[-1]
            if text.startswith("{"):
                event = json.loads(text)
                if kind is None or event.get("type") == kind:
                    found.append(event)
        return found

    def send(self, sig):
        self.proc.send_signal(sig)

    def stop(self, sig=signal.SIGTERM, bound=30):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        code = self.proc.wait(timeout=bound)
        for r in self._readers:
            r.join(timeout=5)
        return code

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


def request(base, method, path, body=None, headers=None, token=None):
    """(status, object) of one API call."""
    data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
    req = urllib.request.Request(base + path, data=data, method=method)
    if data is not None:
        req.add_header("Content-Type", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req, timeout=20) as res:
            return res.status, json.loads(res.read() or b"{}")
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"{}")


class EventStream:
    """A client of GET /api/v1/events/stream: every event's data, parsed, in a queue."""

    def __init__(self, base, token=None):
        req = urllib.request.Request(base + "/api/v1/events/stream")
        if token:
            req.add_header("Authorization", "Bearer " + token)
        self.res = urllib.request.urlopen(req, timeout=60)
        assert self.res.headers.get("Content-Type", "").startswith("text/event-stream")
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            for raw in self.res:
                line = raw.decode().rstrip("\n")
                if line.startswith("data: "):
                    self.queue.put(json.loads(line[6:]))
        except Exception:  # the stream ends with the service
            pass

    def until(self, what, match, bound=30.0):
        end = time.monotonic() + bound
        while time.monotonic() < end:
            try:
                event = self.queue.get(timeout=0.2)
            except queue.Empty:
                continue
            self.seen.append(event)
            if match(event):
                return event
        raise AssertionError(f"no event {what} in {self.seen}")

    def close(self):
        self.res.close()


class RtspCamera:
    """GStreamer's RTSP server on loopback (H.264 and G.711 at 25 frames a second)."""

    def __init__(self):
        self.proc = subprocess.Popen([PYTHON, RTSP_SERVER], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().strip())

    def url(self, credentials=""):
        return f"rtsp://{credentials}127.0.0.1:{self.port}/cam"

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


def probe(path):
    """(readable, video frames, seconds) of a recorded file, as ffprobe reads it."""
    out = subprocess.run([FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames:format=duration", "-of", "json", path],
                         capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        return False, 0, 0.0
    info = json.loads(out.stdout)
    frames = int(info["streams"][0].get("nb_read_frames", 0)) if info.get("streams") else 0
    return True, frames, float(info.get("format", {}).get("duration", 0.0))


def write_config(path, root, cameras, extra="", api=""):
    """A configuration of a storage root, an API on a free loopback port and the cameras given as mappings;
    extra: more top-level text, api: more lines of the api mapping."""
    lines = ["storage:", f"  root: {root}", "api:", "  listen: 127.0.0.1:0"]
    if api:
        lines += ["  " + a for a in api.rstrip("\n").split("\n")]
    if extra:
        lines += extra.rstrip("\n").split("\n")
    lines.append("cameras:" if cameras else "cameras: []")
    for cam in cameras:
        first = True
        for key, value in cam.items():
            lines.append(("  - " if first else "    ") + f"{key}: {value}")
            first = False
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
