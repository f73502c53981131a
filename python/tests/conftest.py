"""Fixtures of the Python suite: the bundled sample as frames, a camera that plays them, helpers to
wait for events and to read files back."""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import threading
import time
from dataclasses import dataclass

import pytest

import vexmora

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "samples" / "sample.mov"


@dataclass(frozen=True)
class Frame:
    video: bool
    data: bytes
    key: bool
    ms: float


def load_sample() -> tuple[vexmora.VideoParams, vexmora.AudioParams | None, list[Frame], float]:
    """The sample's parameters, its frames in push order and the length of one pass in ms."""
    import av

    with av.open(str(SAMPLE)) as container:
        feed = vexmora.av.StreamFeed(container)
        frames = [Frame(v, bytes(d), bool(k), ms) for p in container.demux(*feed.streams)
                  for v, d, k, ms in feed.frames(p)]
        step = 1000.0 / feed.video_params.fps
        return feed.video_params, feed.audio_params, frames, max(f.ms for f in frames if f.video) + step


@pytest.fixture(scope="session")
def sample():
    return load_sample()


class Camera:
    """Plays frames into a stream like a camera: looped with rising stamps, at live pace (speed 1) or
    faster, on a thread of its own until stop()."""

    def __init__(self, rec: vexmora.Recorder, stream: int, frames: list[Frame], pass_ms: float,
                 speed: float = 1.0) -> None:
        self.rec, self.stream, self.frames, self.pass_ms, self.speed = rec, stream, frames, pass_ms, speed
        self.pushed = 0
        self.newest_ms = 0.0
        self._index = 0
        self._loop = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def play(self, seconds: float) -> None:
        """Pushes seconds of frames on the calling thread."""
        end = self.newest_ms + seconds * 1000.0
        self._play(until=lambda ms: ms >= end)

    def start(self) -> "Camera":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stop.set()
        self._thread.join()

    def _run(self) -> None:
        self._play(until=lambda ms: self._stop.is_set())

    def _play(self, until) -> None:
        # Each call goes on from the next frame, paced from now.
        start = None
        while True:
            f = self.frames[self._index]
            ms = f.ms + self._loop * self.pass_ms
            if until(ms):
                return
            if start is None:
                start = time.monotonic() - ms / 1000.0 / self.speed
            delay = start + ms / 1000.0 / self.speed - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            (self.rec.push_video if f.video else self.rec.push_audio)(self.stream, f.data, f.key, ms)
            self.pushed += 1
            self.newest_ms = ms
            self._index += 1
            if self._index == len(self.frames):
                self._index, self._loop = 0, self._loop + 1


class Events:
    """on_file_begin / on_file_end recorded with the thread each ran on."""

    def __init__(self) -> None:
        self.begun: list[tuple[str, int, threading.Thread]] = []
        self.ended: list[tuple[str, int, threading.Thread]] = []
        self._changed = threading.Condition()

    def begin(self, path: str, file_id: int) -> None:
        with self._changed:
            self.begun.append((path, file_id, threading.current_thread()))
            self._changed.notify_all()

    def end(self, path: str, file_id: int) -> None:
        with self._changed:
            self.ended.append((path, file_id, threading.current_thread()))
            self._changed.notify_all()

    def wait(self, what: str, count: int = 1, timeout: float = 20.0) -> list:
        with self._changed:
            assert self._changed.wait_for(lambda: len(getattr(self, what)) >= count, timeout), \
                f"{count} {what} events awaited, {len(getattr(self, what))} came"
            return list(getattr(self, what))


@pytest.fixture
def events():
    return Events()


@pytest.fixture
def recorder(events):
    with vexmora.Recorder(on_file_begin=events.begin, on_file_end=events.end) as rec:
        yield rec


def probe(path) -> dict:
    """ffprobe's streams with their decoded frame counts; fails on any decode error."""
    run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-of", "json", "-show_entries",
                          "stream=codec_name,nb_read_frames", os.fspath(path)],
                         capture_output=True, text=True, check=True)
    assert run.stderr == "", f"{path}: {run.stderr}"
    return {s["codec_name"]: int(s.get("nb_read_frames", 0)) for s in json.loads(run.stdout)["streams"]}
