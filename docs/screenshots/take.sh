#!/usr/bin/env bash
# Takes the main window's screenshots again: a demonstration station on a private X server,
# the pages and the commands driven with xdotool, each shot with ImageMagick's import.
# Usage: docs/screenshots/take.sh build/debug/bin/tavro [WIDTHxHEIGHT]   (needs xvfb, xdotool)
set -euo pipefail
bin=$(realpath "$1"); size=${2:-1280x1024}
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); mkdir -m 700 "$work/rt"
display=:$((70 + RANDOM % 20))
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $tpid 2>/dev/null || true; sleep 1; kill $xpid 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 2
export DISPLAY=$display TAVRO_HOME=$work/home XDG_RUNTIME_DIR=$work/rt TAVRO_MAILSLOT_DIR=$work/rt/ms
"$bin" --preset=demo >/dev/null 2>&1 &
tpid=$!
sleep 15
suffix=""; [ "$size" != 1280x1024 ] && suffix="_$size"
shot() { sleep "${2:-0.7}"; import -window root "$out/$1$suffix.png"; }
tab() { xdotool mousemove "$1" 68 click 1; }
shot chromatogram
xdotool mousemove 640 500; for _ in 1 2 3; do xdotool click 4; sleep 0.2; done
shot chromatogram_zoom
for _ in 1 2 3; do xdotool click 5; done
tab 151; shot journal
tab 216; shot table
tab 287; shot history
tab 55
xdotool mousemove 197 9 click 1; sleep 0.5; xdotool mousemove 240 51 click 1
shot about 1.5
