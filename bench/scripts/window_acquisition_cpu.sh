#!/usr/bin/env bash
# Run by hand (release build): bench/scripts/window_acquisition_cpu.sh build/release/bin/tavro 60
# Whole-program CPU share (all threads) of the station with its window (offscreen Qt) acquiring
# from devsim type 0 at real speed over a pty, in continuous mode, the chromatogram page shown;
# then the same station headless in the same run, as the floor.
set -euo pipefail
bin=$1; secs=${2:-60}
measure() {  # mode: window | headless
  local home rt dev_out dpid pid port hz u1 s1 u2 s2
  home=$(mktemp -d); rt=$(mktemp -d); chmod 700 "$rt"
  export TAVRO_HOME=$home XDG_RUNTIME_DIR=$rt TAVRO_MAILSLOT_DIR=$rt/ms
  dev_out=$(mktemp)
  "$(dirname "$bin")/devsim" --type 0 --speed 1 --lifetime $((secs+30)) >"$dev_out" 2>/dev/null &
  dpid=$!
  sleep 1
  port=$(head -1 "$dev_out")
  python3 - "$home" "$port" <<'PY'
import sys
home,port=sys.argv[1],sys.argv[2]
text="[порт]\r\nимя=%s\r\ndevice_type=00000000\r\n[режим_работы]\r\nFirstStart=0\r\n[TavroSystem]\r\nwork_mode=02000000\r\n"%port
open(home+"/хроматограф.ini","wb").write(text.encode('cp1251'))
PY
  if [ "$1" = window ]; then
    QT_QPA_PLATFORM=offscreen "$bin" -d >"$home/out.txt" 2>&1 &
  else
    "$bin" --headless -d >"$home/out.txt" 2>&1 &
  fi
  pid=$!
  sleep 8
  hz=$(getconf CLK_TCK)
  read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
  sleep "$secs"
  read -r u2 s2 < <(awk '{print $14, $15}' /proc/$pid/stat)
  kill -TERM $pid; wait $pid || true; kill $dpid 2>/dev/null || true
  python3 -c "print(f'$1 acquiring: {100.0*(($u2+$s2)-($u1+$s1))/$hz/$secs:.3f} % of a core over $secs s')"
  rm -rf "$home" "$rt" "$dev_out"
}
measure window
measure headless
