#!/usr/bin/python3
# A live RTSP camera on the loopback interface for the tests: H.264 (a key frame a second) and G.711
# u-law at 8 kHz, encoded as it plays (--codec and --audio choose others). Listens on the port given (any free one without), prints it, then
# serves until it is killed. Options make it misbehave as cameras do: another picture size, a size that
# changes on the running session, a server that answers and never sends media, a login.
import argparse
import signal
import socketserver
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

PIPELINE = (
    "( videotestsrc is-live=true pattern={pattern} ! videoscale ! capsfilter name=size caps={caps} "
    "! {video} "
    "audiotestsrc is-live=true wave=sine samplesperbuffer=320 ! {audio} )"
)
# Each codec's encoder, parser and payloader, a key frame a second; the valves stop the media (SIGUSR1).
VIDEO = {
    "h264": "openh264enc gop-size=25 bitrate={bitrate} ! h264parse config-interval=-1 "
    "! valve name=video ! rtph264pay name=pay0 pt=96",
    "h265": "x265enc key-int-max=25 bitrate={kbitrate} speed-preset=ultrafast tune=zerolatency "
    "! h265parse config-interval=-1 ! valve name=video ! rtph265pay name=pay0 pt=96",
}
AUDIO = {
    "pcmu": "audio/x-raw,rate=8000,channels=1 ! mulawenc ! valve name=audio ! rtppcmupay name=pay1 pt=0",
    "pcma": "audio/x-raw,rate=8000,channels=1 ! alawenc ! valve name=audio ! rtppcmapay name=pay1 pt=8",
    "aac": "audio/x-raw,rate=16000,channels=1 ! audioconvert ! avenc_aac ! valve name=audio "
    "! rtpmp4gpay name=pay1 pt=97",
}


def caps(size):
    width, height = size.split("x")
    return "video/x-raw,width=%s,height=%s,framerate=25/1" % (width, height)


# A camera that answers every request as a camera does (its description names H.264 and G.711, with no
# parameter sets) and then never sends a packet.
SILENT_SDP = (
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=silent\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:stream=1\r\n"
)


class SilentCamera(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            request = []
            for line in self.rfile:
                if line in (b"\r\n", b"\n"):
                    break
                request.append(line.decode("latin-1").strip())
            if not request:
                return
            method = request[0].split(" ")[0]
            headers = dict(h.split(":", 1) for h in request[1:] if ":" in h)
            headers = {k.strip().lower(): v.strip() for k, v in headers.items()}
            reply = ["RTSP/1.0 200 OK", "CSeq: " + headers.get("cseq", "0")]
            body = ""
            if method == "OPTIONS":
                reply.append("Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN")
            elif method == "DESCRIBE":
                body = SILENT_SDP
                reply += ["Content-Type: application/sdp", "Content-Base: " + request[0].split(" ")[1] + "/"]
            elif method == "SETUP":
                reply += ["Session: 12345678;timeout=60", "Transport: " + headers.get("transport", "")]
            elif method in ("PLAY", "TEARDOWN", "GET_PARAMETER"):
                reply.append("Session: 12345678")
            reply.append("Content-Length: %d" % len(body))
            self.wfile.write(("\r\n".join(reply) + "\r\n\r\n" + body).encode("latin-1"))


def serve_silently(address, port):
    socketserver.ThreadingTCPServer.daemon_threads = True
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    server = socketserver.ThreadingTCPServer((address, int(port)), SilentCamera)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", nargs="?", default="0")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--size", default="176x144", help="picture size WxH")
    parser.add_argument("--bitrate", type=int, default=128000)
    parser.add_argument("--pattern", default="ball", help="videotestsrc pattern (snow: a picture that does not compress)")
    parser.add_argument("--switch-size", default="", help="WxH@S: this size from S seconds into a session")
    parser.add_argument("--silent", action="store_true", help="answer every request, never send media")
    parser.add_argument("--login", default="", help="USER:PASSWORD required (basic authentication)")
    parser.add_argument("--digest", action="store_true", help="the login by digest authentication only")
    parser.add_argument("--codec", default="h264", choices=sorted(VIDEO))
    parser.add_argument("--audio", default="pcmu", choices=sorted(AUDIO))
    args = parser.parse_args()
    if args.silent:
        return serve_silently(args.address, args.port)

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(args.port)
    factory = GstRtspServer.RTSPMediaFactory()
    video = VIDEO[args.codec].format(bitrate=args.bitrate, kbitrate=max(1, args.bitrate // 1000))
    factory.set_launch(
        PIPELINE.format(caps=caps(args.size), pattern=args.pattern, video=video, audio=AUDIO[args.audio])
    )
    medias = []

    def configured(_factory, media):
        medias.append(media)
        if args.switch_size:
            size, after = args.switch_size.split("@")
            element = media.get_element().get_by_name("size")

            def switch():
                element.set_property("caps", Gst.Caps.from_string(caps(size)))
                return False

            GLib.timeout_add(int(float(after) * 1000), switch)

    # SIGUSR1 stops the media on every session (the connection stays and is answered), SIGUSR2 lets it go on.
    def valves(drop, which=None):
        for media in [which] if which else medias:
            for name in ("video", "audio"):
                valve = media.get_element().get_by_name(name)
                if valve:
                    valve.set_property("drop", drop)
        return GLib.SOURCE_CONTINUE

    factory.connect("media-configure", configured)

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, valves, True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, valves, False)

    if args.login:
        user, password = args.login.split(":", 1)
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if args.digest:
            auth.add_digest(user, password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        else:
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role_from_structure(
            Gst.Structure.from_string("user, media.factory.access=(boolean)true, "
                                      "media.factory.construct=(boolean)true")[0]
        )
        factory.set_permissions(permissions)

    server.get_mount_points().add_factory("/cam", factory)
    server.attach(None)
    print(server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
