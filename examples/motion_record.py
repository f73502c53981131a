#!/usr/bin/env python3
"""Records motion with the seconds before it, without re-encoding.

Reads a camera or a file with PyAV and hands every packet to a vexmora.Recorder, which keeps the last
seconds in memory. A small grey copy of every few frames is compared with the one before; when enough
of it changes, a recording begins 5 s in the past, and each motion keeps it going until 10 s after it.
Each file is printed as it ends.

    python3 examples/motion_record.py rtsp://camera/stream1 --out recordings
"""

import argparse
import pathlib

import av
import numpy as np

import vexmora
import vexmora.av


def main() -> None:
    parser = argparse.ArgumentParser(description="Records motion with the seconds before it.")
    parser.add_argument("input", help="a camera URL or a file")
    parser.add_argument("--out", default="recordings", help="folder for the files")
    parser.add_argument("--pre", type=int, default=5, help="seconds before the motion")
    parser.add_argument("--after", type=int, default=10, help="seconds after the last motion")
    parser.add_argument("--every", type=int, default=3, help="look at one frame in this many")
    parser.add_argument("--share", type=float, default=0.01, help="share of the picture that must change")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    def file_ended(path: str, file_id: int) -> None:
        print(path, flush=True)

    with vexmora.Recorder(on_file_end=file_ended) as rec, av.open(args.input) as container:
        video = container.streams.video[0]
        previous, recording, extended, count = None, None, float("-inf"), 0
        for packet in vexmora.av.packets(container, rec, 1, pre_record=args.pre):
            if packet.stream is not video:
                continue
            for frame in packet.decode():
                count += 1
                if count % args.every:
                    continue
                small = frame.to_ndarray(width=80, height=60, format="gray").astype(np.int16)
                moved = previous is not None and (np.abs(small - previous) > 24).mean() > args.share
                previous = small
                if not moved or frame.time - extended < 1.0:
                    continue
                extended = frame.time
                if recording is not None:
                    try:  # keeps a recording that still runs going until `after` seconds from now
                        rec.extend_file(recording, args.after)
                        continue
                    except (vexmora.RecordingEndedError, vexmora.UnknownFileError):
                        pass  # it has ended: a new one begins
                print(f"motion at {frame.time:.2f} s", flush=True)
                recording = rec.begin_file(1, out, pre=args.pre, duration=args.after, max_file=600)

if __name__ == "__main__":
    main()
