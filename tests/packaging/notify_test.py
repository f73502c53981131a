# The service under a service manager's eyes: it says READY=1 once its cameras are opened (and not before
# its API listens), RELOADING=1 then READY=1 again around a SIGHUP, and STOPPING=1 on SIGTERM, on the socket
# NOTIFY_SOCKET names, as systemd's Type=notify expects.
import os
import shutil
import signal
import socket
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from service_helpers import SAMPLE, Service, request, wait_for, write_config  # noqa: E402


def test_ready_reloading_and_stopping_reach_the_manager():
    work = tempfile.mkdtemp(prefix="vx_notify_")
    manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    path = os.path.join(work, "notify")
    manager.bind(path)
    manager.settimeout(20)
    os.environ["NOTIFY_SOCKET"] = path
    try:
        config = os.path.join(work, "c.yaml")
        cams = [{"name": n, "url": SAMPLE, "loop": "true", "mode": "events", "pre_record": 2} for n in ("a", "b")]
        write_config(config, os.path.join(work, "rec"), cams)
        service = Service(config)
        ready = manager.recv(4096).decode()
        assert "READY=1" in ready.split("\n") and "STATUS=recording 2 cameras" in ready, ready
        states = [c["state"] for c in request(service.base, "GET", "/api/v1/cameras")[1]["cameras"]]
        assert "connecting" not in states, states
        service.send(signal.SIGHUP)
        assert manager.recv(4096).decode() == "RELOADING=1"
        assert "READY=1" in manager.recv(4096).decode().split("\n")
        wait_for("the reload", lambda: service.events("reload"))
        service.send(signal.SIGTERM)
        assert manager.recv(4096).decode() == "STOPPING=1"
        assert service.stop() == 0
    finally:
        del os.environ["NOTIFY_SOCKET"]
        manager.close()
        shutil.rmtree(work, ignore_errors=True)
