"""examples/motion_record.py on a generated input with motion at known times: one file per motion, each
beginning the requested 5 s (the recorder adds up to a second and a GOP to reach a key frame) before it."""

import os
import pathlib
import subprocess
import sys

import av

import vexmora.av
from conftest import ROOT, probe
from riff import AviFile

MOTIONS = (8.0, 14.0)  # a white box moves for a second from each
LENGTH = 17
GOP_S = 1.0


def make_input(path: pathlib.Path) -> None:
    moving = "+".join(f"between(t,{m},{m + 1})" for m in MOTIONS)
    # Noise makes every frame's bytes unique, so that a file's first frame tells its time; it is far below
    # what the example counts as change.
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"color=c=gray:s=320x240:r=25:d={LENGTH}",
                    "-f", "lavfi", "-i", f"color=c=white:s=40x40:r=25:d={LENGTH}", "-filter_complex",
                    f"[0][1]overlay=x='mod(t*200,280)':y=100:enable='{moving}',noise=alls=8:allf=t",
                    "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", str(path)], check=True)


def test_each_motion_gets_a_file_that_begins_before_it(tmp_path):
    clip = tmp_path / "motion.mp4"
    make_input(clip)
    with av.open(str(clip)) as container:
        feed = vexmora.av.StreamFeed(container)
        stamps = {bytes(d): ms / 1000.0 for p in container.demux(feed.video) for _, d, _, ms in feed.frames(p)}
    assert len(stamps) == 25 * LENGTH
    out = tmp_path / "out"
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    run = subprocess.run([sys.executable, str(ROOT / "examples" / "motion_record.py"), str(clip), "--out", str(out),
                          "--after", "2"], capture_output=True, text=True, timeout=60, env=env, check=True)
    files = [line for line in run.stdout.splitlines() if line.endswith(".avi")]
    assert len(files) == len(MOTIONS), run.stdout
    for motion, path in zip(MOTIONS, files):
        probe(path)
        avi = AviFile(path)
        first = next(c for c in avi.movi_chunks() if c.id == "00dc")
        data = avi.chunk_bytes(first)
        # The recorder writes the parameter sets in front of each file's first frame.
        config = feed.video_params.config
        begins = stamps.get(data[len(config):] if data.startswith(config) else data)
        assert begins is not None, f"{path}: its first frame is not one of the input's"
        assert 5.0 <= motion - begins <= 5.0 + 1.0 + GOP_S + 0.2, (motion, begins, run.stdout)
