"""Recordings made from Python, read back with ffprobe and checked for the AVI layout."""

import pytest

import vexmora
from conftest import Camera, probe
from frames import GOP, STEP_MS, numbers, push_range, video_frame
from riff import AviFile


def test_the_sample_pushed_from_python_records_and_decodes(recorder, events, sample, tmp_path):
    video, audio, frames, pass_ms = sample
    recorder.add_stream(1, video=video, audio=audio, pre_record=2)
    camera = Camera(recorder, 1, frames, pass_ms)
    camera.play(3.5)
    camera.start()
    file_id = recorder.begin_file(1, tmp_path, pre=1, duration=2)
    [(path, ended_id, _)] = events.wait("ended")
    camera.stop()
    assert ended_id == file_id
    assert events.begun[0][:2] == (path, file_id)
    streams = probe(path)
    # 2 s recorded, and the pre-record: a key frame more than 2 s back (the sample has one a second).
    assert 4 * 25 <= streams["h264"] <= 6 * 25, streams
    assert streams["pcm_mulaw"] >= 4 * 25, streams
    avi = AviFile(path)
    assert avi.check() == ""
    kinds = [avi.bytes[c.children[0].data:c.children[0].data + 4] for c in avi.find("hdrl").children
             if c.type == "strl"]
    assert kinds == [b"vids", b"auds"]


@pytest.mark.parametrize("pre", [1, 3])
def test_the_first_file_starts_at_the_key_frame_pre_seconds_back(recorder, events, tmp_path, pre):
    recorder.add_stream(7, video=vexmora.VideoParams("H264", 320, 240, 25, 1_000_000), pre_record=pre)
    buffered = GOP * (pre + 3)
    push_range(recorder, 7, 0, buffered, paced=False)
    file_id = recorder.begin_file(7, tmp_path, pre=pre, duration=1)
    events.wait("begun")
    push_range(recorder, 7, buffered, buffered + 2 * GOP, paced=True)
    [(path, ended_id, _)] = events.wait("ended")
    assert ended_id == file_id
    held = numbers(path)
    first = held[0]
    assert first % GOP == 0, f"the file starts at frame {first}, not a key frame"
    back_ms = (buffered - 1 - first) * STEP_MS
    # More than pre + 1 s back from the newest frame at begin_file, and no more than a GOP beyond.
    assert (pre + 1) * 1000 < back_ms <= (pre + 1) * 1000 + GOP * STEP_MS, held[:3]
    assert held == list(range(first, first + len(held))), "a frame is missing or out of order"
    assert held[-1] >= buffered + GOP // 2


def test_a_numpy_array_and_a_memoryview_are_pushed_as_their_bytes(recorder, events, tmp_path):
    numpy = pytest.importorskip("numpy")
    recorder.add_stream(3, video=vexmora.VideoParams("H264", 320, 240, 25, 1_000_000), pre_record=1)
    as_types = [bytes, bytearray, memoryview, lambda b: numpy.frombuffer(b, dtype=numpy.uint8)]
    for i in range(3 * GOP):
        recorder.push_video(3, as_types[i % 4](video_frame(i)), i % GOP == 0, i * STEP_MS)
    recorder.begin_file(3, tmp_path, pre=1, duration=1)
    events.wait("begun")
    push_range(recorder, 3, 3 * GOP, 4 * GOP, paced=True)
    [(path, _, _)] = events.wait("ended")
    held = numbers(path)
    assert held == list(range(held[0], held[0] + len(held)))
    assert AviFile(path).chunk_bytes(AviFile(path).movi_chunks()[0]) == video_frame(held[0])


def test_extend_file_keeps_a_recording_going_and_an_ended_one_says_so(recorder, events, tmp_path):
    recorder.add_stream(5, video=vexmora.VideoParams("H264", 320, 240, 25, 1_000_000), pre_record=1)
    push_range(recorder, 5, 0, 2 * GOP, paced=False)
    file_id = recorder.begin_file(5, tmp_path, pre=1, duration=1, max_file=10)
    events.wait("begun")
    recorder.extend_file(file_id, 2)  # now 2 s from here instead of 1 s from the start
    push_range(recorder, 5, 2 * GOP, 5 * GOP, paced=True)
    [(path, _, _)] = events.wait("ended")
    held = numbers(path)
    assert held[-1] >= 2 * GOP + GOP + GOP // 2, "the recording ended before its extended end"
    with pytest.raises(vexmora.RecordingEndedError) as raised:
        recorder.extend_file(file_id, 5)
    assert raised.value.result == vexmora.Result.RECORDING_ENDED
