#!/usr/bin/env bash
# Run by hand (release build): bench/scripts/acquisition_cpu.sh build/release/bin/tavro 60
# Whole-program CPU share (all threads) of a headless station in continuous mode acquiring from
# devsim type 0 at real speed (400 frames/s) over a pty.
set -euo pipefail
bin=$1; secs=${2:-60}
home=$(mktemp -d); rt=$(mktemp -d)
export TAVRO_HOME=$home XDG_RUNTIME_DIR=$rt TAVRO_MAILSLOT_DIR=$rt/ms
dev_out=$(mktemp)
"$(dirname "$bin")/devsim" --type 0 --speed 1 --lifetime $((secs+30)) >"$dev_out" 2>/dev/null &
dpid=$!
sleep 1
port=$(head -1 "$dev_out")
python3 - "$home" "$port" <<'PY'
import sys
home,port=sys.argv[1],sys.argv[2]
def c(s): return s.encode('cp1251')
text="[порт]\r\nимя=%s\r\ndevice_type=00000000\r\n[режим_работы]\r\nFirstStart=0\r\n[TavroSystem]\r\nwork_mode=02000000\r\n"%port
open(home+"/хроматограф.ini","wb").write(c(text))
PY
"$bin" --headless -d >"$home/out.txt" 2>&1 &
pid=$!
sleep 8
hz=$(getconf CLK_TCK)
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
sleep "$secs"
read -r u2 s2 < <(awk '{print $14, $15}' /proc/$pid/stat)
kill -TERM $pid; wait $pid || true; kill $dpid 2>/dev/null || true
grep -c "cycle started" "$home/out.txt" | sed 's/^/analyses started: /'
python3 -c "print(f'acquiring: {100.0*(($u2+$s2)-($u1+$s1))/$hz/$secs:.3f} % of a core over $secs s (user {100.0*($u2-$u1)/$hz/$secs:.3f}, system {100.0*($s2-$s1)/$hz/$secs:.3f})')"
rm -rf "$home" "$rt" "$dev_out"
