#!/usr/bin/env bash
# Run by hand (release build, strace installed): bench/scripts/silent_device_turns.sh build/release/bin/tavro --silent-start
# Main-loop turns of a headless station in continuous mode against a chromatograph that never
# answers: counts the main thread's poll() calls over 15 s (375 ticks is the 40 ms rate).
set -euo pipefail
bin=$1; shift
home=$(mktemp -d); rt=$(mktemp -d)
export TAVRO_HOME=$home XDG_RUNTIME_DIR=$rt TAVRO_MAILSLOT_DIR=$rt/ms
dev_out=$(mktemp)
"$(dirname "$bin")/devsim" --type 0 --lifetime 60 "$@" >"$dev_out" 2>/dev/null &
dpid=$!
sleep 1
port=$(head -1 "$dev_out")
python3 - "$home" "$port" <<'PY'
import sys
home,port=sys.argv[1],sys.argv[2]
text="[порт]\r\nимя=%s\r\ndevice_type=00000000\r\n[режим_работы]\r\nFirstStart=0\r\n[TavroSystem]\r\nwork_mode=02000000\r\n"%port
open(home+"/хроматограф.ini","wb").write(text.encode('cp1251'))
PY
"$bin" --headless -d >"$home/out.txt" 2>&1 &
pid=$!
sleep 3
timeout 15 strace -e trace=poll -o "$home/trace" -p $pid 2>/dev/null || true
kill -TERM $pid; wait $pid || true; kill $dpid 2>/dev/null || true
echo "main-thread poll calls in 15 s: $(grep -c 'poll(' "$home/trace")"
grep -c "error" "$home/out.txt" | sed 's/^/error lines: /'
head -3 "$home/out.txt"
rm -rf "$home" "$rt" "$dev_out"
