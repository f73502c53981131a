#!/usr/bin/env bash
# The package as a user gets it: a wheel built by pip with the system's setuptools (no download), installed
# into a fresh virtual environment, imported and used from outside the tree.
# Usage: wheel_test.sh PYTHON WORK_FOLDER
set -euo pipefail
python=$1 work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work" && mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
VEXMORA_BUILD_DIR="$work/cmake" VEXMORA_BUILD_JOBS=2 \
  "$work/venv/bin/pip" wheel -q --no-build-isolation --no-deps --no-index -w "$work/dist" "$root/python"
"$work/venv/bin/pip" install -q --no-index "$work"/dist/vexmora-*.whl
cd "$work"
"$work/venv/bin/python" - <<'PY'
import pathlib, sys
import vexmora
assert pathlib.Path(vexmora.__file__).is_relative_to(pathlib.Path(sys.prefix)), vexmora.__file__
assert (pathlib.Path(vexmora.__file__).parent / "_core.pyi").exists()
with vexmora.Recorder() as rec:
    rec.add_stream(1, video=vexmora.VideoParams("H264", 320, 240))
    rec.push_video(1, b"\0\0\0\1\x65" + bytes(100), True, 0.0)
print("the wheel installs and records")
PY
