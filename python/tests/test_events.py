"""File events: on the module's own thread with the GIL, never on a pushing thread; callbacks may call the
recorder; a failing callback does not end the recording; the recorder closes however it is left."""

import gc
import sys
import threading

import vexmora
from frames import GOP, push_range

VIDEO = vexmora.VideoParams("H264", 320, 240, 25, 1_000_000)


def buffered_stream(rec, stream=1):
    rec.add_stream(stream, video=VIDEO, pre_record=1)
    push_range(rec, stream, 0, 2 * GOP, paced=False)


def test_events_arrive_on_the_events_thread_only(recorder, events, tmp_path):
    buffered_stream(recorder)
    pusher = threading.Thread(target=push_range, args=(recorder, 1, 2 * GOP, 4 * GOP, True))
    pusher.start()
    file_id = recorder.begin_file(1, tmp_path, pre=1, duration=1)
    ended = events.wait("ended")
    pusher.join()
    assert [e[1] for e in events.begun + ended] == [file_id, file_id]
    assert {e[2] for e in events.begun + ended} == {recorder.events_thread}
    assert recorder.events_thread.name == "vexmora-events"
    assert recorder.events_thread not in (threading.main_thread(), pusher)


def test_a_callback_may_call_the_recorder(recorder, events, tmp_path):
    buffered_stream(recorder)

    def stop_at_once(path, file_id):
        events.begin(path, file_id)
        recorder.stop_file(file_id)  # runs on the events thread itself; on_file_end follows

    recorder.on_file_begin = stop_at_once
    file_id = recorder.begin_file(1, tmp_path, pre=1, duration=30)
    [(_, ended_id, thread)] = events.wait("ended", timeout=10)
    assert (ended_id, thread) == (file_id, recorder.events_thread)
    assert not recorder.file_exists(file_id)


def test_a_failing_callback_is_reported_and_the_recording_goes_on(recorder, events, tmp_path, monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    buffered_stream(recorder)

    def fails(path, file_id):
        raise RuntimeError("host bug")

    recorder.on_file_begin = fails
    recorder.begin_file(1, tmp_path, pre=1, duration=1)
    push_range(recorder, 1, 2 * GOP, 4 * GOP, paced=True)
    events.wait("ended")
    assert [type(r.exc_value) for r in reported] == [RuntimeError]
    assert "on_file_begin" in str(reported[0].err_msg or reported[0].object)


def test_close_ends_open_files_and_the_thread(events, tmp_path):
    rec = vexmora.Recorder(on_file_begin=events.begin, on_file_end=events.end)
    buffered_stream(rec)
    file_id = rec.begin_file(1, tmp_path, pre=1, duration=60)
    events.wait("begun")  # the file is open
    rec.close()
    assert [e[1] for e in events.ended] == [file_id]
    assert not rec.events_thread.is_alive()
    rec.close()  # a second close does nothing
    assert rec.closed


def test_a_dropped_recorder_closes(events):
    rec = vexmora.Recorder(on_file_end=events.end)
    thread = rec.events_thread
    del rec
    gc.collect()
    thread.join(timeout=10)
    assert not thread.is_alive()


def test_close_from_a_callback_returns_and_the_recorder_closes(events, tmp_path):
    rec = vexmora.Recorder(on_file_end=events.end)
    rec.on_file_begin = lambda path, file_id: rec.close()
    buffered_stream(rec)
    file_id = rec.begin_file(1, tmp_path, pre=1, duration=60)
    rec.events_thread.join(timeout=10)
    assert not rec.events_thread.is_alive()
    assert [e[1] for e in events.ended] == [file_id]
