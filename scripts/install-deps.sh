#!/usr/bin/env bash
# Installs the Debian packages both builds and the tests need; does nothing when all are present.
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev googletest libbenchmark-dev
          g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 libwine-dev
          ffmpeg libavformat-dev libavcodec-dev libavutil-dev libcli11-dev clang
          python3 libgmock-dev libclang-rt-14-dev libxxhash-dev clang-tidy clang-format
          g++-mingw-w64-x86-64-posix wine64
          gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
          gstreamer1.0-plugins-bad gstreamer1.0-libav mediainfo mkvtoolnix
          python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-rtsp-server-1.0
          python3-dev python3-pybind11 python3-av python3-numpy python3-pytest
          python3-setuptools python3-wheel python3-pip python3-venv
          wixl msitools zip unzip time linux-perf
          libyaml-cpp-dev libcpp-httplib-dev nlohmann-json3-dev curl
          libsystemd-dev systemd lintian prometheus-cpp-dev prometheus chromium nodejs)

# The status page's browser test drives Debian's chromium with puppeteer-core (no browser download).
npm_deps() {
  local page
  page="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/packaging/page"
  [ -d "$page/node_modules/puppeteer-core" ] && return 0
  # Debian's npm, unless the Node.js installed brings its own.
  if ! command -v npm >/dev/null; then
    $SUDO apt-get install -y -q --no-install-recommends npm
  fi
  (cd "$page" && npm ci --no-audit --no-fund --ignore-scripts)
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -eq 0 ]; then
  npm_deps
  exit 0
fi
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
npm_deps
