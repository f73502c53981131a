# The whole service with real parts: a live RTSP camera and the bundled sample as cameras, the API through
# Python and curl, the event stream, a small disk that fills, reloads, and a kill -9 with its repair.
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from service_helpers import (SAMPLE, EventStream, RtspCamera, Service, probe, request, wait_for,
                             write_config)


@pytest.fixture
def work():
    folder = tempfile.mkdtemp(prefix="vx_service_")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def sample_camera(name, mode="continuous", **more):
    cam = {"name": name, "url": SAMPLE, "loop": "true", "mode": mode, "pre_record": 2}
    cam.update(more)
    return cam


def all_output(service):
    return "\n".join(service.lines + service.errors)


def test_a_second_trigger_extends_the_running_event_recording(work):
    """An event begins from the buffer, a second trigger extends it (no overlapping one); the event stream
    sees its ProcessBegin and ProcessEnd; the camera's credentials are never shown."""
    camera = RtspCamera()
    root = os.path.join(work, "rec")
    config = os.path.join(work, "c.yaml")
    write_config(config, root, [{"name": "gate", "url": camera.url("viewer:Secr3tPass@"), "mode": "events",
                                 "pre_record": 2, "post_record": 4}])
    service = Service(config)
    try:
        stream = EventStream(service.base)
        wait_for("the pre-record buffered", lambda: request(service.base, "GET", "/api/v1/cameras")[1]["cameras"][0]
                 ["buffered_seconds"] >= 2)
        status, first = request(service.base, "POST", "/api/v1/cameras/gate/events")
        assert status == 201, first
        assert first["extended"] is False and first["file"].startswith("gate/")
        begun = stream.until("ProcessBegin", lambda e: e["type"] == "ProcessBegin")
        assert begun["recording"] == first["recording"] and begun["file"] == first["file"]
        time.sleep(2.0)
        status, second = request(service.base, "POST", "/api/v1/cameras/gate/events", {"post": 8})
        assert status == 200, (second, service.lines)
        assert second["extended"] is True and second["recording"] == first["recording"]
        cams = request(service.base, "GET", "/api/v1/cameras")[1]["cameras"]
        assert cams[0]["state"] == "recording" and cams[0]["recording"] == first["recording"]
        assert cams[0]["frame_rate"] > 10 and cams[0]["last_frame"]
        assert cams[0]["bit_rate"] > 0, "measured: the camera declares none"
        ended = stream.until("ProcessEnd", lambda e: e["type"] == "ProcessEnd", bound=40)
        assert ended["recording"] == first["recording"] and ended["file"] == first["file"]
        assert not [e for e in stream.seen if e["type"] == "ProcessBegin" and e["recording"] != first["recording"]]
        readable, frames, seconds = probe(os.path.join(root, first["file"]))
        # pre 2 s (from a key frame up to a second further back), 2 s to the second trigger, 8 s after it;
        # without the extension it would hold at most 3 + 4 s. (A camera under load may send a little below
        # its 25 frames a second.)
        assert readable and seconds >= 9.5, (frames, seconds)
        status, listed = request(service.base, "GET", "/api/v1/recordings?camera=gate")
        assert status == 200 and [r["file"] for r in listed["recordings"]] == [first["file"]]
        assert listed["recordings"][0]["frames"] == frames
        wait_for("the recording forgotten", lambda: request(service.base, "GET", "/api/v1/cameras")[1]["cameras"][0]
                 ["recording"] is None)
        status, third = request(service.base, "POST", "/api/v1/cameras/gate/events", {"pre": 1, "post": 1})
        assert status == 201 and third["recording"] != first["recording"], "after its end a trigger begins anew"
        stream.close()
    finally:
        assert service.stop() == 0
        camera.stop()
    assert "Secr3tPass" not in all_output(service)
    assert not glob.glob(os.path.join(root, "*", "*", "*.tmp")), "SIGTERM ends every file"


def test_a_reload_adds_and_removes_cameras_while_a_third_records_on(work):
    """SIGHUP with one camera added and one removed: the third keeps its one recording, file after file
    without a gap; a configuration that does not parse keeps the running one."""
    root = os.path.join(work, "rec")
    config = os.path.join(work, "c.yaml")
    third = sample_camera("third", file_length=3)
    write_config(config, root, [third, sample_camera("leaves")])
    service = Service(config)
    try:
        wait_for("both recording", lambda: {e["camera"] for e in service.events("ProcessBegin")} >= {"third", "leaves"})
        recording = next(e["recording"] for e in service.events("ProcessBegin") if e["camera"] == "third")
        write_config(config, root, [third, sample_camera("joins")])
        service.send(signal.SIGHUP)
        reload = wait_for("the reload", lambda: service.events("reload"))[0]
        assert reload["added"] == ["joins"] and reload["removed"] == ["leaves"] and reload["restarted"] == []
        wait_for("the new camera's file", lambda: [e for e in service.events("ProcessBegin") if e["camera"] == "joins"])
        with open(config, "a") as f:
            f.write("  - name: bad/name\n    url: x\n")
        status, refused = request(service.base, "POST", "/api/v1/reload")
        assert status == 422 and ":" in refused["error"] and "cameras[2].name" in refused["error"]
        wait_for("four files of the third", lambda: len([e for e in service.events("ProcessEnd")
                                                        if e["camera"] == "third"]) >= 4, bound=40)
    finally:
        assert service.stop() == 0
    thirds = [e for e in service.events() if e.get("camera") == "third" and e["type"].startswith("Process")]
    assert {e["recording"] for e in thirds} == {recording}, "one recording throughout"
    files = sorted({e["file"] for e in thirds})
    probes = [probe(os.path.join(root, f)) for f in files]
    assert all(p[0] for p in probes)
    # No gap: every file but the last holds its whole length, and they follow each other.
    assert all(p[2] >= 2.5 for p in probes[:-1]), probes
    begins = [int(f.split("/")[-1][:2]) * 3600 + int(f.split("/")[-1][2:4]) * 60 + int(f.split("/")[-1][4:6])
              for f in files]
    assert all(0 <= b - a <= 4 for a, b in zip(begins, begins[1:])), files
    reloaded = next(i for i, line in enumerate(service.lines) if '"type":"reload"' in line)
    assert not [line for line in service.lines[reloaded:] if '"camera":"leaves"' in line], \
        "a removed camera records no more"


def test_kill_9_and_a_restart_that_repairs(work):
    """The service killed mid-file leaves a temporary file; started again, it repairs it before it records."""
    root = os.path.join(work, "rec")
    config = os.path.join(work, "c.yaml")
    write_config(config, root, [sample_camera("door", file_length=60)])
    service = Service(config)
    begun = wait_for("a file", lambda: service.events("ProcessBegin"))[0]
    time.sleep(2.5)
    service.kill()
    left = glob.glob(os.path.join(root, "door", "*", "*.avi.tmp"))
    assert left, "a file was being written"
    again = Service(config)
    try:
        wait_for("the repair", lambda: any("repaired" in l for l in again.lines))
        assert not os.path.exists(left[0])
        readable, frames, _ = probe(os.path.join(root, begun["file"]))
        assert readable and frames >= 25, "the frames written before the kill are in the file"
        wait_for("recording again", lambda: again.events("ProcessBegin"))
    finally:
        assert again.stop() == 0
    assert not glob.glob(os.path.join(root, "door", "*", "*.tmp"))


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting a small disk needs root")
def test_retention_frees_a_small_disk_while_recording_goes_on(work):
    """On a 300 MiB disk kept 270 MiB free, the oldest files of the service's cameras go (too old first), until
    there is room; links, temporary files and other names stay; the recording never stops."""
    disk = os.path.join(work, "disk")
    os.makedirs(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=300m", "tmpfs", disk], check=True)
    try:
        old_day = os.path.join(disk, "cam", "2020-01-01")
        today = os.path.join(disk, "cam", time.strftime("%Y-%m-%d"))
        os.makedirs(old_day)
        os.makedirs(today)
        for n in range(2):
            with open(os.path.join(old_day, f"00000{n}-av-1.avi"), "wb") as f:
                f.write(b"\0" * (1 << 20))
        for n in range(10):
            with open(os.path.join(today, f"0000{n:02d}-av-1.avi"), "wb") as f:
                f.write(b"\0" * (4 << 20))
        outside = os.path.join(work, "outside.avi")
        with open(outside, "wb") as f:
            f.write(b"x")
        os.symlink(outside, os.path.join(today, "000000-vv-1.avi"))
        keep = [os.path.join(today, "000001-av-1.avi.tmp"), os.path.join(today, "keep.bin"),
                os.path.join(disk, "cam", "notes.avi")]
        for path in keep:
            with open(path, "wb") as f:
                f.write(b"\0" * (1 << 20))
        config = os.path.join(work, "c.yaml")
        write_config(config, disk, [sample_camera("cam", file_length=2)],
                     extra="retention:\n  min_free: 270MiB\n  max_age: 30d\n  check_every: 1s\n")
        service = Service(config)
        try:
            deleted = wait_for("room made", lambda: [e for e in service.events("retention_delete")]
                               if shutil.disk_usage(disk).free >= 270 << 20 else None)
            reasons = {e["reason"] for e in deleted}
            assert reasons == {"max_age", "min_free"}, deleted
            assert [e["file"] for e in deleted if e["reason"] == "min_free"][0].endswith("000000-av-1.avi"), \
                "the oldest goes first"
            ends = len(service.events("ProcessEnd"))
            wait_for("recording on", lambda: len(service.events("ProcessEnd")) >= ends + 2)
        finally:
            assert service.stop() == 0
        assert os.path.islink(os.path.join(today, "000000-vv-1.avi")) and os.path.exists(outside)
        assert all(os.path.exists(p) for p in keep)
        assert not os.listdir(old_day)
        assert "retention_delete" in all_output(service)
    finally:
        subprocess.run(["umount", "-l", disk], check=False)


CONFIG_ERRORS = [
    ("storage:\n  root: /r\ncameras:\n  - name: a b\n    url: x\n", ":4: cameras[0].name: must be a folder name"),
    ("storage:\n  root: /r\ncameras:\n  - name: a\n    url: x\n    speed: 2\n", ":6: cameras[0].speed: unknown key"),
    ("storage:\n  root: /r\ncameras:\n  - name: a\n    url: x\n    pre_record: lots\n",
     ":6: cameras[0].pre_record: must be seconds"),
    ("storage:\n  root: /r\napi:\n  listen: 0.0.0.0:8080\ncameras: []\n", ":4: api.token_file: is required"),
]


@pytest.mark.parametrize("text,error", CONFIG_ERRORS)
def test_a_bad_configuration_starts_nothing(work, text, error):
    config = os.path.join(work, "bad.yaml")
    with open(config, "w") as f:
        f.write(text)
    out = subprocess.run([os.environ["VX_RECORDER"], "--config", config], capture_output=True, text=True, timeout=30)
    assert out.returncode == 2
    assert out.stdout == ""
    lines = out.stderr.strip().split("\n")
    assert len(lines) == 1 and lines[0].startswith("vexmora-recorder: " + config + error), out.stderr


def curl(args):
    out = subprocess.run(["curl", "-s", "-o", "/dev/stdout", "-w", "\n%{http_code}"] + args, capture_output=True,
                         text=True, timeout=30)
    body, _, code = out.stdout.rpartition("\n")
    return int(code), body


def test_api_refusals_through_curl_and_the_token(work):
    """Bad requests get a 4xx with a one-line reason and change nothing; with a token file every request
    needs the token."""
    token = "t0ken-0123456789-abcdef"
    with open(os.path.join(work, "token"), "w") as f:
        f.write(token + "\n")
    root = os.path.join(work, "rec")
    config = os.path.join(work, "c.yaml")
    write_config(config, root, [sample_camera("ev", mode="events"), sample_camera("co")],
                 api=f"token_file: {os.path.join(work, 'token')}")
    service = Service(config)
    auth = ["-H", "Authorization: Bearer " + token]
    base = service.base
    try:
        wait_for("buffering", lambda: curl(auth + [base + "/api/v1/cameras"])[0] == 200 and
                 '"state":"buffering"' in curl(auth + [base + "/api/v1/cameras"])[1])
        cases = [
            ([base + "/api/v1/cameras"], 401, "a valid bearer token is required"),
            (auth + ["-X", "POST", base + "/api/v1/cameras/ev/events"], 411,
             "a POST needs a Content-Length (an empty body is fine)"),
            (auth + ["-X", "POST", "-d", "", base + "/api/v1/cameras/nocam/events"], 404, "no camera named nocam"),
            (auth + ["-X", "POST", "-d", "", base + "/api/v1/cameras/co/events"], 409, "camera co records continuously"),
            (auth + ["-X", "POST", "-H", "Content-Type: application/json", "-d", '{"pre":9}',
                     base + "/api/v1/cameras/ev/events"], 400, "pre must be from 0 to 2 (the camera's pre_record)"),
            (auth + ["-X", "DELETE", base + "/api/v1/recordings/77"], 404, "no event recording has id 77"),
            (auth + [base + "/api/v1/recordings?camera=nocam"], 404, "no camera named nocam"),
            (auth + ["-H", "Origin: http://example.com", base + "/api/v1/cameras"], 403,
             "requests from web pages are refused (no cross-origin access)"),
        ]
        for args, status, reason in cases:
            code, body = curl(args)
            assert code == status and body == '{"error":' + '"' + reason + '"}', (args, code, body)
        assert not service.events("ProcessBegin") or {e["camera"] for e in service.events("ProcessBegin")} == {"co"}
        code, body = curl(auth + ["-X", "POST", "-d", "", base + "/api/v1/cameras/ev/events"])
        assert code == 201 and '"camera":"ev"' in body
        code, body = curl(auth + ["-X", "DELETE", base + "/api/v1/recordings/" +
                                  body.split('"recording":')[1].split(",")[0].rstrip("}")])
        assert code == 200 and '"stopped"' in body
    finally:
        assert service.stop() == 0
