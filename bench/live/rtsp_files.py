#!/usr/bin/python3
"""An RTSP server for the live benchmark: N mounts (/cam0 ... /cam<N-1>) that each play one file of H.264 and
G.711 as it stands, at its own pace, a pipeline per client (nothing is encoded, so the server costs little).

  rtsp_files.py FILE N [PORT]

Prints the port it listens on, then serves until it gets SIGTERM or SIGINT. Every client's session counts the
video frames and RTP packets it sent; when a session ends a JSON line {"mount", "video_frames", "rtp_packets",
"audio_frames"} goes to standard output.
"""
import json
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PIPELINE = (
    "( filesrc location={file} ! qtdemux name=d "
    "d.video_0 ! queue ! h264parse config-interval=-1 name=vparse ! rtph264pay name=pay0 pt=96 mtu=1400 "
    "d.audio_0 ! queue ! rtppcmupay name=pay1 pt=0 )"
)

_lock = threading.Lock()


def count_buffers(pad, counts, key):
    def probe(_pad, info):
        with _lock:
            if info.type & Gst.PadProbeType.BUFFER_LIST:
                counts[key] += info.get_buffer_list().length()
            else:
                counts[key] += 1
        return Gst.PadProbeReturn.OK

    pad.add_probe(Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST, probe)


def on_media(mount):
    def configure(_factory, media):
        counts = {"video_frames": 0, "rtp_packets": 0, "audio_frames": 0}
        bin_ = media.get_element()
        count_buffers(bin_.get_by_name("vparse").get_static_pad("src"), counts, "video_frames")
        count_buffers(bin_.get_by_name("pay0").get_static_pad("src"), counts, "rtp_packets")
        count_buffers(bin_.get_by_name("pay1").get_static_pad("sink"), counts, "audio_frames")

        def unprepared(_media):
            with _lock:
                print(json.dumps(dict(mount=mount, **counts)), flush=True)

        media.connect("unprepared", unprepared)

    return configure


def main():
    path, mounts = sys.argv[1], int(sys.argv[2])
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(sys.argv[3] if len(sys.argv) > 3 else "0")
    server.set_backlog(max(64, mounts))
    points = server.get_mount_points()
    for i in range(mounts):
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(PIPELINE.format(file=path))
        factory.set_shared(False)
        factory.connect("media-configure", on_media(f"/cam{i}"))
        points.add_factory(f"/cam{i}", factory)
    server.attach(None)
    print(server.get_bound_port(), flush=True)
    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
