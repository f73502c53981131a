"""Errors raise the RecorderError subclass of the recorder's result, with its text."""

import pytest

import vexmora
from vexmora import Result
from vexmora import _core

VIDEO = vexmora.VideoParams("H264", 320, 240, 25, 1_000_000)
FRAME = b"\x00\x00\x00\x01\x65" + bytes(20)

CASES = [
    ("a stream id twice", lambda r, d: r.add_stream(1, video=VIDEO), vexmora.StreamExistsError, Result.STREAM_EXISTS),
    ("a narrow picture", lambda r, d: r.add_stream(2, video=vexmora.VideoParams("H264", 39, 240)),
     vexmora.InvalidArgumentError, Result.BAD_WIDTH),
    ("a low picture", lambda r, d: r.add_stream(2, video=vexmora.VideoParams("H264", 320, 29)),
     vexmora.InvalidArgumentError, Result.BAD_HEIGHT),
    ("a width beyond 32 bits", lambda r, d: r.add_stream(2, video=vexmora.VideoParams("H264", 2**40, 240)),
     vexmora.InvalidArgumentError, Result.INVALID_ARGUMENT),
    ("a frame of an unknown stream", lambda r, d: r.push_video(9, FRAME, True, 0.0),
     vexmora.StreamNotReadyError, Result.STREAM_NOT_READY),
    ("audio of a stream without audio", lambda r, d: r.push_audio(1, b"\xff" * 320, True, 0.0),
     vexmora.StreamNotReadyError, Result.STREAM_NOT_READY),
    ("an empty frame", lambda r, d: r.push_video(1, b"", True, 0.0),
     vexmora.InvalidArgumentError, Result.INVALID_ARGUMENT),
    ("a recording of an unknown stream", lambda r, d: r.begin_file(9, d, 1, 5), vexmora.UnknownStreamError,
     Result.UNKNOWN_STREAM),
    ("a missing folder", lambda r, d: r.begin_file(1, d / "missing", 1, 5), vexmora.StorageError,
     Result.STORAGE_UNUSABLE),
    ("a storage check of a missing folder", lambda r, d: r.check_storage(d / "missing"), vexmora.StorageError,
     Result.STORAGE_NOT_QUERYABLE),
    ("an unknown file id", lambda r, d: r.stop_file(12345), vexmora.UnknownFileError, Result.UNKNOWN_FILE),
    ("extending an unknown file id", lambda r, d: r.extend_file(12345, 5), vexmora.UnknownFileError,
     Result.UNKNOWN_FILE),
    ("removing an unknown stream", lambda r, d: r.remove_stream(9), vexmora.UnknownStreamError,
     Result.UNKNOWN_STREAM),
]


@pytest.fixture
def rec(tmp_path):
    with vexmora.Recorder() as rec:
        rec.add_stream(1, video=VIDEO, pre_record=1)
        yield rec


@pytest.mark.parametrize("call, error, result", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_refused_call_raises_its_error(rec, tmp_path, call, error, result):
    with pytest.raises(error) as raised:
        call(rec, tmp_path)
    assert isinstance(raised.value, vexmora.RecorderError)
    assert raised.value.result == result
    assert raised.value.text.startswith(result.text) and raised.value.text == str(raised.value)


def test_a_stream_with_refused_parameters_is_not_left_registered(rec):
    with pytest.raises(vexmora.InvalidArgumentError):
        rec.add_stream(2, video=vexmora.VideoParams("H264", 10, 240))
    rec.add_stream(2, video=VIDEO)  # not StreamExistsError


@pytest.mark.parametrize("data, error", [(memoryview(bytes(64))[::2], BufferError), ("text", TypeError),
                                         (None, TypeError)])
def test_data_without_contiguous_bytes_is_refused_before_the_recorder(rec, data, error):
    with pytest.raises(error):
        rec.push_video(1, data, True, 0.0)


def test_a_closed_recorder_raises_not_started(tmp_path):
    rec = vexmora.Recorder()
    rec.add_stream(1, video=VIDEO)
    rec.close()
    for call in (lambda: rec.push_video(1, FRAME, True, 0.0), lambda: rec.begin_file(1, tmp_path, 1, 5),
                 lambda: rec.add_stream(2, video=VIDEO)):
        with pytest.raises(vexmora.NotStartedError) as raised:
            call()
        assert raised.value.result == Result.NOT_STARTED


def test_every_result_of_the_library_is_named():
    assert [r.value for r in Result] == list(range(len(Result)))
    assert all(r.text != "unknown result" for r in Result)
    assert _core.result_text(len(Result)) == "unknown result"
