"""Codec bytes as the recorder wants them: H.264 / H.265 in Annex B with their parameter sets, and AAC
in ADTS frames. Pure Python, so that it can be used without PyAV too."""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Iterator, Optional

START_CODE = b"\x00\x00\x00\x01"
_START = re.compile(b"\x00\x00\x01")
ADTS_FREQUENCIES = (96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350)


def annexb_units(data: bytes) -> Iterator[bytes]:
    """The NAL units of Annex B bytes, without their start codes."""
    starts = [m.end() for m in _START.finditer(data)]
    for k, start in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        unit = data[start:end].rstrip(b"\x00")  # the zero of a four-byte start code, trailing zeros
        if unit:
            yield unit


def _is_parameter_set(codec: str, header: int) -> bool:
    if codec == "H264":
        return header & 0x1F in (7, 8)  # SPS, PPS
    return 32 <= (header >> 1) & 0x3F <= 34  # VPS, SPS, PPS


def _length_prefixed(data: bytes, pos: int, count: int, out: list[bytes]) -> Optional[int]:
    """Reads count units with 16-bit lengths from pos into out; the position after them, or None."""
    for _ in range(count):
        if pos + 2 > len(data):
            return None
        length = int.from_bytes(data[pos:pos + 2], "big")
        pos += 2
        if pos + length > len(data):
            return None
        out.append(data[pos:pos + length])
        pos += length
    return pos


def _record_units(codec: str, record: bytes) -> Optional[list[bytes]]:
    """The units of an avcC / hvcC configuration record; None when it is malformed."""
    units: list[bytes] = []
    if codec == "H264":
        if len(record) < 7:
            return None
        pos = _length_prefixed(record, 6, record[5] & 0x1F, units)
        if pos is None or pos >= len(record):
            return None
        pos = _length_prefixed(record, pos + 1, record[pos], units)
        return None if pos is None else units
    if len(record) < 23:
        return None
    pos = 23
    for _ in range(record[22]):
        if pos + 3 > len(record):
            return None
        pos = _length_prefixed(record, pos + 3, int.from_bytes(record[pos + 1:pos + 3], "big"), units)
        if pos is None:
            return None
    return units


def config_to_annexb(codec: str, extradata: bytes) -> bytes:
    """A stream's configuration as VideoParams.config wants it: the parameter sets of an avcC / hvcC
    record or of Annex B bytes, each behind a start code (SEI and other units left out); MPEG-4 VOL
    headers as they are. Empty when a record is malformed."""
    if codec == "MP4V" or not extradata:
        return bytes(extradata)
    if extradata.startswith(b"\x00\x00\x01") or extradata.startswith(START_CODE):
        units: Optional[list[bytes]] = list(annexb_units(extradata))
    elif extradata[0] == 1:
        units = _record_units(codec, extradata)
    else:
        units = None
    if not units:
        return b""
    return b"".join(START_CODE + u for u in units if _is_parameter_set(codec, u[0]))


def nal_length_size(codec: str, extradata: bytes) -> int:
    """The length field size of the frames of an avcC / hvcC stream; 0 when its frames are Annex B."""
    if codec not in ("H264", "H265") or not extradata or extradata[0] != 1:
        return 0
    at = 4 if codec == "H264" else 21
    return (extradata[at] & 3) + 1 if len(extradata) > at else 0


def length_prefixed_to_annexb(data: memoryview | bytes, size: int) -> bytearray:
    """A frame of length-prefixed NAL units with start codes instead; a unit that runs past the end ends it."""
    out = bytearray()
    pos, end = 0, len(data)
    while pos + size <= end:
        length = int.from_bytes(data[pos:pos + size], "big")
        pos += size
        if length == 0 or pos + length > end:
            break
        out += START_CODE
        out += data[pos:pos + length]
        pos += length
    return out


@dataclass(frozen=True)
class AacConfig:
    """What an ADTS header needs of an AudioSpecificConfig."""

    profile: int  # audio object type - 1 (1: LC)
    frequency_index: int
    channels: int
    sample_rate: int


class _Bits:
    def __init__(self, data: bytes) -> None:
        self._value = int.from_bytes(data, "big")
        self._left = 8 * len(data)
        self.overrun = False

    def read(self, n: int) -> int:
        if n > self._left:
            self.overrun = True
            value = (self._value << (n - self._left)) & ((1 << n) - 1) if self._left > 0 else 0
            self._left = 0
            return value
        self._left -= n
        return (self._value >> self._left) & ((1 << n) - 1)


def parse_audio_specific_config(asc: bytes) -> Optional[AacConfig]:
    """The ADTS fields of an AudioSpecificConfig; None when ADTS cannot carry it (object types above 4
    without an AAC core, channel configuration 0, a frequency without an ADTS index)."""
    bits = _Bits(asc)

    def object_type() -> int:
        t = bits.read(5)
        return 32 + bits.read(6) if t == 31 else t

    def frequency() -> Optional[int]:
        index = bits.read(4)
        if index == 15:
            explicit = bits.read(24)
            return ADTS_FREQUENCIES.index(explicit) if explicit in ADTS_FREQUENCIES else None
        return index if index <= 12 else None

    kind = object_type()
    freq = frequency()
    channels = bits.read(4)
    if kind in (5, 29):  # SBR / PS: the header describes the AAC core after the extension frequency
        frequency()
        kind = object_type()
    if bits.overrun or freq is None or not 1 <= kind <= 4 or not 1 <= channels <= 7:
        return None
    return AacConfig(kind - 1, freq, channels, ADTS_FREQUENCIES[freq])


def adts_header(config: AacConfig, payload_length: int) -> Optional[bytes]:
    """The 7-byte ADTS header (no CRC) of a raw AAC frame; None when the frame is too long for ADTS."""
    length = payload_length + 7
    if length > 0x1FFF:
        return None
    return bytes((
        0xFF, 0xF1,  # sync word, MPEG-4, layer 0, no CRC
        (config.profile & 3) << 6 | (config.frequency_index & 15) << 2 | (config.channels >> 2) & 1,
        (config.channels & 3) << 6 | length >> 11,
        (length >> 3) & 0xFF,
        (length & 7) << 5 | 0x1F,  # buffer fullness 0x7FF: variable rate
        0xFC,  # one raw data block
    ))


def is_adts(data: memoryview | bytes) -> bool:
    return len(data) >= 7 and data[0] == 0xFF and data[1] & 0xF6 == 0xF0
