"""No reference or memory leak over 10,000 pushes and 100 recordings: Python's own allocations by
tracemalloc, everything else by the process's resident size."""

import gc
import os
import tracemalloc

import vexmora
from frames import GOP, STEP_MS, video_frame


def resident_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_pushes_and_recordings_leave_nothing_behind(tmp_path):
    counts = {"begun": 0, "ended": 0}

    def count(kind):
        def callback(path, file_id):
            counts[kind] += 1
        return callback

    with vexmora.Recorder(on_file_begin=count("begun"), on_file_end=count("ended")) as rec:
        rec.add_stream(1, video=vexmora.VideoParams("H264", 320, 240, 25, 1_000_000), pre_record=1)
        frame = 0

        def run(pushes, recordings):
            nonlocal frame
            every = pushes // recordings
            for n in range(pushes):
                # A new bytes object each time: one reference kept by a push would keep all of them.
                rec.push_video(1, video_frame(frame, 4096), frame % GOP == 0, frame * STEP_MS)
                frame += 1
                if n % every == every - 1:
                    rec.stop_file(rec.begin_file(1, tmp_path, pre=1, duration=60))

        run(1000, 10)  # rings, record buffers and the allocator reach their size
        gc.collect()
        tracemalloc.start()
        before, rss_before = tracemalloc.take_snapshot(), resident_bytes()
        run(10_000, 100)
        gc.collect()
        after, rss_after = tracemalloc.take_snapshot(), resident_bytes()
        tracemalloc.stop()

    assert counts["ended"] > 0  # files were made (one begun and stopped at once may have none)
    grown = sum(s.size_diff for s in after.compare_to(before, "filename"))
    # 10,000 frames of 4 KiB are 40 MiB: a frame, or a reference to one, kept per push would show at once.
    assert grown < 64 * 1024, after.compare_to(before, "lineno")[:5]
    assert rss_after - rss_before < 8 * 1024 * 1024
