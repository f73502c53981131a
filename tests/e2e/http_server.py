#!/usr/bin/python3
# A live HTTP camera on the loopback interface for the tests: every GET streams the media file given as
# MPEG-TS at its own pace (ffmpeg -re, looped) until the client goes. Prints its port, then serves until
# it is killed; a stopped process (SIGSTOP) is a camera that stalls.
import http.server
import shutil
import subprocess
import sys


class Camera(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "video/mp2t")
        self.end_headers()
        sender = subprocess.Popen(
            [FFMPEG, "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i", MEDIA, "-c", "copy",
             "-f", "mpegts", "pipe:1"],
            stdout=subprocess.PIPE,
        )
        try:
            shutil.copyfileobj(sender.stdout, self.wfile, 1316)
        except OSError:
            pass
        finally:
            sender.kill()
            sender.wait()

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    FFMPEG, MEDIA = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Camera)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()
