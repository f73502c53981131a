"""vexmora: pre-record recording of encoded camera streams into AVI files, without re-encoding.

A Recorder keeps the last seconds of every registered stream in memory; begin_file writes a recording
that starts those seconds in the past. vexmora.av feeds PyAV containers into it.
"""

from ._errors import (
    InvalidArgumentError,
    NotStartedError,
    RecorderError,
    RecorderMemoryError,
    RecordingEndedError,
    RecordingNotStartedError,
    Result,
    StorageError,
    StreamExistsError,
    StreamNotReadyError,
    TooManyRecordingsError,
    UnknownFileError,
    UnknownStreamError,
)
from ._core import version as __version__
from ._params import AudioParams, VideoParams
from ._recorder import FileCallback, Recorder

__all__ = [
    "AudioParams",
    "FileCallback",
    "InvalidArgumentError",
    "NotStartedError",
    "Recorder",
    "RecorderError",
    "RecorderMemoryError",
    "RecordingEndedError",
    "RecordingNotStartedError",
    "Result",
    "StorageError",
    "StreamExistsError",
    "StreamNotReadyError",
    "TooManyRecordingsError",
    "UnknownFileError",
    "UnknownStreamError",
    "VideoParams",
]


def __getattr__(name: str):
    # vexmora.av needs PyAV: it is imported on first use, so that the rest works without PyAV.
    if name == "av":
        import importlib

        return importlib.import_module(".av", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
