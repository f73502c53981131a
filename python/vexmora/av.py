"""Feeding a PyAV container into a Recorder, so that a program needs no codec knowledge.

    container = av.open("rtsp://camera/stream1")
    vexmora.av.feed(container, recorder, 1, pre_record=5)      # registers stream 1 and pushes everything

packets() does the same one packet at a time and yields each after pushing it, for a program that also
decodes (see examples/motion_record.py). Video goes in as Annex B with the parameter sets in its
VideoParams; AAC gets ADTS headers; G.711 mu-law is pushed in 40 ms pieces. Needs PyAV (``import av``).
"""

from __future__ import annotations

import time
import warnings
from fractions import Fraction
from typing import Iterator, Optional

import av as _pyav  # noqa: F401 - this module is for PyAV containers; fail early without it

from . import _codec
from ._params import AudioParams, VideoParams
from ._recorder import Recorder

VIDEO_CODECS = {"h264": "H264", "hevc": "H265", "mpeg4": "MP4V"}
# Sources that deliver at their own pace; everything else (files) is pushed at the pace of its stamps.
LIVE_SCHEMES = ("rtsp", "rtsps", "rtp", "srtp", "udp", "tcp", "srt", "rist", "rtmp", "rtmps", "rtmpt",
                "rtmpe", "mmsh", "mmst")
LIVE_FORMATS = ("video4linux2", "v4l2", "rtsp", "rtp", "sdp")
MAX_CONFIG = 256
G711_PIECES_PER_SECOND = 25


def is_live(container) -> bool:
    """True for cameras and network streams; False for files, which are paced by their stamps."""
    scheme = container.name.split("://", 1)[0].lower() if "://" in container.name else ""
    return scheme in LIVE_SCHEMES or any(f in container.format.name.split(",") for f in LIVE_FORMATS)


def _rate(stream) -> int:
    for rate in (stream.average_rate, getattr(stream, "guessed_rate", None)):
        if rate and 1 <= round(rate) <= 240:
            return round(rate)
    return 25


def _ms(stamp: int, time_base: Fraction) -> float:
    return float(stamp * time_base * 1000)


class StreamFeed:
    """One container's video (and audio) stream as the recorder's parameters and frames."""

    def __init__(self, container) -> None:
        if not container.streams.video:
            raise ValueError(f"{container.name}: no video stream")
        self.video = container.streams.video[0]
        vc = self.video.codec_context
        codec = VIDEO_CODECS.get(vc.name)
        if codec is None:
            raise ValueError(f"unsupported video codec {vc.name}; supported are H.264, H.265 and MPEG-4 Part 2")
        extradata = bytes(vc.extradata or b"")
        config = _codec.config_to_annexb(codec, extradata)
        if len(config) > MAX_CONFIG:
            warnings.warn(f"the codec configuration is {len(config)} bytes, more than 256: it is not handed over")
            config = b""
        bitrate = min(vc.bit_rate or 0, 2**31 - 1)
        self.video_params = VideoParams(codec, vc.width, vc.height, _rate(self.video), bitrate, config)
        self._length_size = _codec.nal_length_size(codec, extradata)
        self._origin_ms = container.start_time / 1000.0 if container.start_time is not None else 0.0
        self._last_video_ms = float("-inf")
        self.audio, self.audio_params, self._aac = self._find_audio(container)
        self._g711 = bytearray()
        self._g711_ms = 0.0

    @staticmethod
    def _find_audio(container):
        for stream in container.streams.audio:
            ac = stream.codec_context
            if ac.name == "pcm_mulaw" and ac.sample_rate > 0:
                return stream, AudioParams("PCMU", ac.sample_rate, 8, ac.channels), None
            if ac.name == "aac" and ac.sample_rate > 0:
                aac = _codec.parse_audio_specific_config(bytes(ac.extradata)) if ac.extradata else None
                if ac.extradata and aac is None:
                    warnings.warn("the AAC configuration cannot be carried in ADTS headers; recording video only")
                    continue
                return stream, AudioParams("MPEG4-GENERIC", ac.sample_rate, 16, ac.channels), aac
            warnings.warn(f"audio codec {ac.name} is not supported (G.711 u-law and AAC are); left out")
        return None, None, None

    @property
    def streams(self) -> tuple:
        return (self.video,) if self.audio is None else (self.video, self.audio)

    def frames(self, packet) -> Iterator[tuple[bool, object, bool, float]]:
        """(video, data, key, stamp_ms) of each frame a packet makes: none, one, or (G.711) several."""
        if packet.size == 0:
            return
        if packet.stream is self.video:
            stamp = packet.dts if packet.dts is not None else packet.pts
            if stamp is None:
                return  # nothing to place it on the clock with
            # Decode order: a container with only presentation times would reorder B-frames otherwise.
            ms = max(_ms(stamp, packet.time_base) - self._origin_ms, self._last_video_ms)
            self._last_video_ms = ms
            data = packet if not self._length_size else _codec.length_prefixed_to_annexb(
                memoryview(packet), self._length_size)
            if len(memoryview(data)):
                yield True, data, packet.is_keyframe, ms
            return
        stamp = packet.pts if packet.pts is not None else packet.dts
        if packet.stream is not self.audio or stamp is None:
            return
        ms = _ms(stamp, packet.time_base) - self._origin_ms
        if self.audio_params.codec == "PCMU":
            yield from self._g711_pieces(memoryview(packet), ms)
        elif self._aac is not None and not _codec.is_adts(memoryview(packet)):
            header = _codec.adts_header(self._aac, packet.size)
            if header is not None:
                yield False, header + bytes(packet), True, ms
        else:
            yield False, packet, True, ms

    def _g711_pieces(self, data: memoryview, ms: float) -> Iterator[tuple[bool, object, bool, float]]:
        rate = self.audio_params.sample_rate * self.audio_params.channels
        piece = max(1, rate // G711_PIECES_PER_SECOND)
        if not self._g711 or abs(ms - (self._g711_ms + 1000.0 * len(self._g711) / rate)) > 100.0:
            if self._g711:  # a gap: what is left goes out at its own time, the rest starts anew
                yield False, bytes(self._g711), True, self._g711_ms
            self._g711 = bytearray()
            self._g711_ms = ms
        self._g711 += data
        used = 0
        while len(self._g711) - used >= piece:
            yield False, bytes(self._g711[used:used + piece]), True, self._g711_ms
            self._g711_ms += 1000.0 * piece / rate
            used += piece
        del self._g711[:used]


def packets(container, recorder: Recorder, stream_id: int, *, pre_record: int = 0, register: bool = True,
            live: Optional[bool] = None) -> Iterator:
    """Pushes the container's frames into stream stream_id and yields every packet after pushing it.

    register: add the stream first with the container's parameters and pre_record seconds (False when it
    is registered already). live: None guesses (is_live); False paces the pushes by their stamps, as a
    camera would send them, True pushes as packets come.
    """
    feed = StreamFeed(container)
    if register:
        recorder.add_stream(stream_id, video=feed.video_params, audio=feed.audio_params, pre_record=pre_record)
    paced = not (is_live(container) if live is None else live)
    start = None
    for packet in container.demux(*feed.streams):
        for video, data, key, ms in feed.frames(packet):
            if paced:
                if start is None:
                    start = time.monotonic() - ms / 1000.0
                delay = start + ms / 1000.0 - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            (recorder.push_video if video else recorder.push_audio)(stream_id, data, key, ms)
        yield packet


def feed(container, recorder: Recorder, stream_id: int, *, pre_record: int = 0, register: bool = True,
         live: Optional[bool] = None) -> int:
    """Pushes all of the container into stream stream_id (see packets()); returns the packets read."""
    count = 0
    for _ in packets(container, recorder, stream_id, pre_record=pre_record, register=register, live=live):
        count += 1
    return count
