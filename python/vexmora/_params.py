"""The parameters a stream is registered with."""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class VideoParams:
    """A stream's video: codec "H264", "H265" or "MP4V"; width at least 40 and height at least 30
    pixels; frames per second; bits per second; config: the parameter sets in Annex B (or the MPEG-4
    VOL header), 1 to 256 bytes written in front of the first frame of every file, or empty."""

    codec: str
    width: int
    height: int
    fps: int = 25
    bitrate: int = 0
    config: bytes = b""


@dataclass(frozen=True)
class AudioParams:
    """A stream's audio: codec "PCMU" (G.711 mu-law) or "MPEG4-GENERIC" (AAC in ADTS frames)."""

    codec: str
    sample_rate: int = 8000
    bits_per_sample: int = 16
    channels: int = 1
