#!/usr/bin/env bash
# Run by hand (release build): bench/scripts/idle_cpu.sh build/release/bin/tavro 60
# Idle CPU share of a headless station in manual mode: all threads, over N seconds.
# usage: idle_cpu.sh BIN [seconds]
set -euo pipefail
bin=$1; secs=${2:-20}
home=$(mktemp -d); rt=$(mktemp -d)
export TAVRO_HOME=$home XDG_RUNTIME_DIR=$rt TAVRO_MAILSLOT_DIR=$rt/ms
"$bin" --headless -d >/dev/null 2>&1 &
pid=$!
sleep 3
hz=$(getconf CLK_TCK)
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
sleep "$secs"
read -r u2 s2 < <(awk '{print $14, $15}' /proc/$pid/stat)
kill -TERM $pid; wait $pid || true
python3 -c "print(f'idle CPU: {100.0*(($u2+$s2)-($u1+$s1))/$hz/$secs:.3f} % of a core over $secs s')"
rm -rf "$home" "$rt"
