# GET /metrics as operators use it: Prometheus itself scrapes the service every second and its query API
# sees a camera's frame counter rise; promtool accepts the page.
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from service_helpers import SAMPLE, Service, wait_for, write_config  # noqa: E402

PROMETHEUS = os.environ.get("VX_PROMETHEUS", "prometheus")
PROMTOOL = os.environ.get("VX_PROMTOOL", "promtool")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(base, expr):
    url = base + "/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    try:
        with urllib.request.urlopen(url, timeout=5) as res:
            answer = json.loads(res.read())
    except OSError:
        return None
    result = answer.get("data", {}).get("result", [])
    return float(result[0]["value"][1]) if result else None


def test_prometheus_scrapes_the_service_and_sees_a_counter_rise():
    work = tempfile.mkdtemp(prefix="vx_metrics_")
    service = prometheus = None
    try:
        config = os.path.join(work, "c.yaml")
        write_config(config, os.path.join(work, "rec"),
                     [{"name": "yard", "url": SAMPLE, "loop": "true", "mode": "continuous", "pre_record": 1}])
        service = Service(config)
        page = urllib.request.urlopen(service.base + "/metrics", timeout=10)
        assert page.headers["Content-Type"].startswith("text/plain; version=0.0.4")
        text = page.read()
        check = subprocess.run([PROMTOOL, "check", "metrics"], input=text, capture_output=True, timeout=30)
        assert check.returncode == 0, check.stdout + check.stderr
        for name in (b'vexmora_frames_total{camera="yard",kind="video"}', b"vexmora_storage_free_bytes{root=",
                     b"process_cpu_seconds_total", b"process_resident_memory_bytes"):
            assert name in text, text

        target = service.base.split("//")[1]
        with open(os.path.join(work, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    f"scrape_configs:\n  - job_name: vexmora\n    static_configs:\n      - targets: ['{target}']\n")
        port = free_port()
        prometheus = subprocess.Popen(
            [PROMETHEUS, "--config.file=" + os.path.join(work, "prometheus.yml"),
             "--storage.tsdb.path=" + os.path.join(work, "tsdb"), f"--web.listen-address=127.0.0.1:{port}"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "prometheus.log"), "w"))
        base = f"http://127.0.0.1:{port}"
        expr = 'vexmora_frames_total{job="vexmora",camera="yard",kind="video"}'
        first = wait_for("a first scrape", lambda: query(base, expr), bound=60, step=0.2)
        later = wait_for("the counter to rise", lambda: (query(base, expr) or 0) > first and query(base, expr),
                         bound=30, step=0.2)
        assert later > first
        assert query(base, 'up{job="vexmora"}') == 1.0
        assert query(base, 'vexmora_camera_state{camera="yard",state="lost"}') == 0.0
        assert service.stop() == 0
    finally:
        if prometheus:
            prometheus.terminate()
            prometheus.wait(timeout=30)
        if service and service.proc.poll() is None:
            service.kill()
        shutil.rmtree(work, ignore_errors=True)
