#!/usr/bin/env bash
# unit_test.sh UNIT RECORDER WORK MAX_EXPOSURE: systemd-analyze verify of the unit in a root of its own (the
# system's units, the recorder where the unit names it), then its offline security rating, which must not
# rise above MAX_EXPOSURE (tenths: 20 is 2.0).
set -euo pipefail
unit=$1 recorder=$2 work=$3 max=$4
rm -rf "$work"
mkdir -p "$work/root/usr/bin" "$work/root/usr/lib/systemd" "$work/root/etc/systemd/system"
cp -r /usr/lib/systemd/system "$work/root/usr/lib/systemd/"
cp "$recorder" "$work/root/usr/bin/vexmora-recorder"
cp /usr/bin/kill "$work/root/usr/bin/kill"
ln -s usr/bin "$work/root/bin"
cp "$unit" "$work/root/etc/systemd/system/vexmora-recorder.service"
systemd-analyze verify --man=no --root="$work/root" /etc/systemd/system/vexmora-recorder.service
systemd-analyze security --offline=true --threshold="$max" --no-pager "$unit" | tail -n 1
echo "unit verified"
