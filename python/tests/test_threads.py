"""Pushes from several Python threads at once, video and audio of one stream on different threads."""

import threading

import vexmora
from frames import GOP, numbers, push_range


def test_pushes_from_many_threads_keep_every_frame(recorder, events, tmp_path):
    streams = range(1, 5)
    for s in streams:
        recorder.add_stream(s, video=vexmora.VideoParams("H264", 320, 240, 25, 1_000_000),
                            audio=vexmora.AudioParams("PCMU", 8000, 8, 1), pre_record=1)

    def pushers(first, last, paced):
        threads = [threading.Thread(target=push_range, args=(recorder, s, first, last, paced)) for s in streams]
        threads += [threading.Thread(target=push_range, args=(recorder, s, first, last, paced, False, True))
                    for s in streams]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    pushers(0, 2 * GOP, paced=False)
    ids = {recorder.begin_file(s, tmp_path / str(s), pre=1, duration=2) for s in streams
           if (tmp_path / str(s)).mkdir() is None}
    pushers(2 * GOP, 5 * GOP, paced=True)
    ended = events.wait("ended", count=len(ids))
    assert {e[1] for e in ended} == ids
    for path, _, _ in ended:
        video = numbers(path)
        assert video == list(range(video[0], video[0] + len(video))), f"{path}: a video frame is lost"
        assert video[-1] >= 3 * GOP + GOP // 2
        sound = numbers(path, "01wb")
        assert sound == list(range(sound[0], sound[0] + len(sound))), f"{path}: an audio frame is lost"
