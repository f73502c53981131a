"""Synthetic frames that carry their own number, so that a test can tell which frames a file holds."""

from __future__ import annotations

import struct
import time

from riff import AviFile

GOP = 25
STEP_MS = 40.0


def video_frame(index: int, size: int = 200) -> bytes:
    key = index % GOP == 0
    return b"\x00\x00\x00\x01" + (b"\x65" if key else b"\x41") + struct.pack(">I", index) + bytes(size)


def audio_frame(index: int) -> bytes:
    return b"\xff" * 3 + struct.pack(">I", index) + b"\xff" * 313  # 40 ms of G.711 with a number


def push_range(rec, stream: int, first: int, last: int, paced: bool, video: bool = True,
               audio: bool = False) -> None:
    """Frames first..last-1 of the stream (video, audio or both) at 25 fps: at once, or at live pace."""
    start = time.monotonic()
    for i in range(first, last):
        if paced:
            delay = start + (i - first) * STEP_MS / 1000.0 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        if video:
            rec.push_video(stream, video_frame(i), i % GOP == 0, i * STEP_MS)
        if audio:
            rec.push_audio(stream, audio_frame(i), True, i * STEP_MS)


def numbers(path, kind: str = "00dc") -> list[int]:
    """The numbers of the synthetic frames a file holds, in file order; the file's layout checked."""
    avi = AviFile(path)
    assert avi.check() == "", f"{path}: {avi.check()}"
    at = 5 if kind == "00dc" else 3
    return [struct.unpack_from(">I", avi.chunk_bytes(c), at)[0] for c in avi.movi_chunks() if c.id == kind]
