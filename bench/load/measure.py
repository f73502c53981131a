"""Runs whole processes under /usr/bin/time -v and samples them while they run.

A sample is taken every second (CPU seconds and resident memory from /proc) and on every line the process
prints, so that the CPU spent up to a given event (the end of the recordings, before the tool reads its files
back) can be told apart from the whole run.
"""
import os
import subprocess
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def proc_cpu_rss(pid):
    """CPU seconds (user + system, all threads, also ended ones) and resident bytes of pid, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/statm") as f:
            rss_pages = int(f.read().split()[1])
    except (OSError, IndexError, ValueError):
        return None
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / TICKS, rss_pages * PAGE


def proc_threads(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def parse_time_file(path):
    """The figures /usr/bin/time -v wrote: cpu seconds, peak RSS bytes, wall seconds, exit status."""
    out = {"user_s": 0.0, "sys_s": 0.0, "max_rss_bytes": 0, "wall_s": 0.0, "exit_status": None,
           "voluntary_switches": 0, "involuntary_switches": 0}
    try:
        lines = open(path).read().splitlines()
    except OSError:
        return out
    for line in lines:
        key, _, value = line.strip().rpartition(": ")
        if key == "User time (seconds)":
            out["user_s"] = float(value)
        elif key == "System time (seconds)":
            out["sys_s"] = float(value)
        elif key == "Maximum resident set size (kbytes)":
            out["max_rss_bytes"] = int(value) * 1024
        elif key == "Exit status":
            out["exit_status"] = int(value)
        elif key == "Voluntary context switches":
            out["voluntary_switches"] = int(value)
        elif key == "Involuntary context switches":
            out["involuntary_switches"] = int(value)
        elif key.startswith("Elapsed (wall clock) time"):
            # "h:mm:ss" or "m:ss.ss"; rpartition split at the last ": " so value holds the time
            parts = [float(p) for p in line.rsplit(" ", 1)[1].split(":")]
            secs = 0.0
            for p in parts:
                secs = secs * 60 + p
            out["wall_s"] = secs
    out["cpu_s"] = out["user_s"] + out["sys_s"]
    return out


class Measured:
    """One command under /usr/bin/time -v (optionally pinned with taskset), its output lines and samples."""

    def __init__(self, cmd, time_file, cpus=None, on_line=None, stdout_file=None, stderr_file=None, cwd=None):
        self.cmd = list(cmd)
        self.time_file = time_file
        full = ["/usr/bin/time", "-v", "-o", time_file]
        if cpus:
            full += ["taskset", "-c", cpus]
        full += self.cmd
        self.on_line = on_line
        self.samples = []  # (seconds since start, cpu seconds, rss bytes, threads)
        self.lines = []
        self.start = time.monotonic()
        self._stderr = open(stderr_file, "wb") if stderr_file else subprocess.DEVNULL
        self._stdout_copy = open(stdout_file, "w") if stdout_file else None
        self.popen = subprocess.Popen(full, stdout=subprocess.PIPE if on_line or stdout_file else
                                      subprocess.DEVNULL, stderr=self._stderr, cwd=cwd, text=True)
        self.child = None
        self._done = threading.Event()
        self._sampler = threading.Thread(target=self._sample_loop, daemon=True)
        self._sampler.start()
        self._reader = None
        if self.popen.stdout is not None:
            self._reader = threading.Thread(target=self._read_loop, daemon=True)
            self._reader.start()

    def child_pid(self):
        """The measured program's pid: the only child of /usr/bin/time (taskset execs into it)."""
        if self.child is None:
            try:
                with open(f"/proc/{self.popen.pid}/task/{self.popen.pid}/children") as f:
                    kids = f.read().split()
                if kids:
                    self.child = int(kids[0])
            except OSError:
                pass
        return self.child

    def sample(self):
        pid = self.child_pid()
        if pid is None:
            return None
        got = proc_cpu_rss(pid)
        if got is None:
            return None
        s = (time.monotonic() - self.start, got[0], got[1], proc_threads(pid))
        self.samples.append(s)
        return s

    def _sample_loop(self):
        while not self._done.wait(1.0):
            self.sample()

    def _read_loop(self):
        for line in self.popen.stdout:
            s = self.sample()
            if self._stdout_copy:
                self._stdout_copy.write(line)
            self.lines.append(line)
            if self.on_line:
                self.on_line(line, s)

    def pid(self):
        return self.popen.pid

    def wait(self):
        rc = self.popen.wait()
        if self._reader:
            self._reader.join()
        self._done.set()
        self._sampler.join()
        if self._stdout_copy:
            self._stdout_copy.close()
        if self._stderr is not subprocess.DEVNULL:
            self._stderr.close()
        result = parse_time_file(self.time_file)
        result["rc"] = rc
        return result

    def stop(self, sig):
        """Signals the measured program itself (never a process group or a name)."""
        pid = self.child_pid()
        if pid is not None:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass


def cpu_profile(samples):
    """Per-interval CPU use in cores from successive samples: (seconds, cores) pairs."""
    out = []
    for a, b in zip(samples, samples[1:]):
        dt = b[0] - a[0]
        if dt > 0.5:
            out.append((round(b[0], 1), round((b[1] - a[1]) / dt, 3)))
    return out


def machine():
    info = {"cores": os.cpu_count(), "kernel": os.uname().release, "host": os.uname().nodename}
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                info["cpu"] = line.split(":", 1)[1].strip()
                break
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                info["mem_kib"] = int(line.split()[1])
                break
    except OSError:
        pass
    return info
