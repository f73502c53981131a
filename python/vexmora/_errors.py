"""Results of the recorder and the exceptions that carry them."""

from __future__ import annotations

import enum

from . import _core


class Result(enum.IntEnum):
    """The outcome of an operation, as vexmora::Result has it; ``text`` says it in words."""

    OK = 0
    NOT_STARTED = 1
    INVALID_ARGUMENT = 2
    STREAM_EXISTS = 3
    UNKNOWN_STREAM = 4
    STREAM_NOT_READY = 5
    NO_VIDEO_PARAMS = 6
    BAD_WIDTH = 7
    BAD_HEIGHT = 8
    OUT_OF_MEMORY = 9
    STORAGE_UNUSABLE = 10
    NO_TASK = 11
    NO_THREAD = 12
    TOO_MANY_RECORDINGS = 13
    UNKNOWN_FILE = 14
    NO_STORAGE_PATH = 15
    STORAGE_PATH_TOO_SHORT = 16
    STORAGE_NOT_QUERYABLE = 17
    STORAGE_FULL = 18
    RECORDING_ENDED = 19
    FRAME_TOO_LARGE = 20

    @property
    def text(self) -> str:
        return _core.result_text(int(self))


class RecorderError(Exception):
    """An operation of the recorder failed: ``result`` says why, ``text`` in words."""

    def __init__(self, result: Result, text: str | None = None) -> None:
        self.result = Result(result)
        self.text = text if text is not None else self.result.text
        super().__init__(self.text)

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.result.name}, {self.text!r})"


class NotStartedError(RecorderError):
    """The recorder could not start, or is closed."""


class InvalidArgumentError(RecorderError, ValueError):
    """An argument the recorder refuses: an empty frame, a value out of range, bad parameters."""


class StreamExistsError(RecorderError):
    """add_stream: the stream id is registered already."""


class UnknownStreamError(RecorderError, LookupError):
    """No stream has this id."""


class StreamNotReadyError(RecorderError):
    """The stream is not registered or lacks the parameters for this frame or recording."""


class StorageError(RecorderError, OSError):
    """The folder cannot take a recording: missing, not a usable path, or less than 200 MiB free."""


class UnknownFileError(RecorderError, LookupError):
    """No recording has this file id."""


class TooManyRecordingsError(RecorderError):
    """Ten recordings are busy on the stream already."""


class RecordingNotStartedError(RecorderError):
    """The recording could not be made or its thread could not start."""


class RecordingEndedError(RecorderError):
    """extend_file: the recording has ended by itself already; begin a new one."""


class RecorderMemoryError(RecorderError, MemoryError):
    """The recorder ran out of memory."""


_ERRORS: dict[Result, type[RecorderError]] = {
    Result.NOT_STARTED: NotStartedError,
    Result.INVALID_ARGUMENT: InvalidArgumentError,
    Result.BAD_WIDTH: InvalidArgumentError,
    Result.BAD_HEIGHT: InvalidArgumentError,
    Result.STREAM_EXISTS: StreamExistsError,
    Result.UNKNOWN_STREAM: UnknownStreamError,
    Result.STREAM_NOT_READY: StreamNotReadyError,
    Result.NO_VIDEO_PARAMS: StreamNotReadyError,
    Result.OUT_OF_MEMORY: RecorderMemoryError,
    Result.STORAGE_UNUSABLE: StorageError,
    Result.NO_STORAGE_PATH: StorageError,
    Result.STORAGE_PATH_TOO_SHORT: StorageError,
    Result.STORAGE_NOT_QUERYABLE: StorageError,
    Result.STORAGE_FULL: StorageError,
    Result.NO_TASK: RecordingNotStartedError,
    Result.NO_THREAD: RecordingNotStartedError,
    Result.TOO_MANY_RECORDINGS: TooManyRecordingsError,
    Result.UNKNOWN_FILE: UnknownFileError,
    Result.RECORDING_ENDED: RecordingEndedError,
    Result.FRAME_TOO_LARGE: InvalidArgumentError,
}


def error_for(result: int, text: str | None = None) -> RecorderError:
    """The exception for a result the recorder returned (the extension raises what this makes)."""
    code = Result(result)
    return _ERRORS.get(code, RecorderError)(code, text)
