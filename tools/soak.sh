#!/usr/bin/env bash
# Soak, run by hand: the headless station runs analyses one after another against the
# simulator (streamed 20 times faster, faults in some cycles) and the registration software
# substitute, both restarted now and then, for the given time. The station's resident memory,
# open descriptors and threads are sampled every few seconds into a CSV; the summary compares
# the first and the last quarter of the run: flat means no leak.
# Usage: tools/soak.sh [seconds, default 600] [sample period, default 5]
# Needs the debug build (build/debug/bin: tavro, devsim, regpeer).
set -uo pipefail
cd "$(dirname "$0")/.."
duration=${1:-600}
period=${2:-5}
bin=$PWD/build/debug/bin
for p in tavro devsim regpeer; do
  [ -x "$bin/$p" ] || { echo "soak: build the debug preset first ($p)" >&2; exit 1; }
done

root=$(mktemp -d /tmp/tavro-soak-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
home=$root/station/
mkdir -p "$home" "$root/run" "$root/mailslots"
export TAVRO_HOME=$home XDG_RUNTIME_DIR=$root/run TAVRO_MAILSLOT_DIR=$root/mailslots
port_of() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
export TAVRO_REG_TEXT_PORT=$(port_of) TAVRO_REG_XML_PORT=$(port_of) TAVRO_STATION_PORT=$(port_of)
tty=$root/ttyCHROM

# The simulator: every third cycle has lost, corrupt and short frames, stray bytes and a
# counter that steps back; it serves 20 cycles and is then restarted (a replugged line).
start_devsim() {
  "$bin/devsim" --type 0 --speed 20 --lifetime 100000 --cycles 20 --stray 3 \
    --lose 5@8 --lose 63@25 --corrupt 2@15 --short 1@33 --back 4@40 --fault-cycle 3 \
    >"$root/devsim.out" 2>"$root/devsim.err" &
  devsim=$!
  pids+=("$devsim")
  for _ in $(seq 100); do [ -s "$root/devsim.out" ] && break; sleep 0.05; done
  ln -sfn "$(head -1 "$root/devsim.out")" "$tty"
}
start_regpeer() {
  "$bin/regpeer" --text-port "$TAVRO_REG_TEXT_PORT" --xml-port "$TAVRO_REG_XML_PORT" \
    --station-port "$TAVRO_STATION_PORT" --value "сумм_газ=0.5" --timeout 0 \
    --log "$root/regpeer.log" >/dev/null 2>&1 &
  regpeer=$!
  pids+=("$regpeer")
}

# A station of type 0 on the link, analyses one after another.
start_devsim
start_regpeer
"$bin/tavro" --headless --preset=demo >"$root/tavro.out" 2>"$root/tavro.err" &
station=$!
pids+=("$station")
sleep 2
# Move the demonstration station over to the simulator through its settings, then restart it.
kill -TERM "$station"; wait "$station"
python3 - "$home" "$tty" <<'PY'
import sys
home, tty = sys.argv[1], sys.argv[2]
p = home + "хроматограф.ini"
t = open(p, "rb").read().decode("cp1251")
out = []
section = ""
for line in t.split("\r\n"):
    s = line.strip()
    if s.startswith("["): section = s.strip("[]").strip().lower()
    k = line.split("=", 1)[0].strip().lower()
    if section == "расчёт" and k == "demo": line = "demo=0"
    if section == "порт" and k == "имя": line = "имя=" + tty
    if section == "порт" and k == "device_type": line = "device_type=00000000"
    out.append(line)
open(p, "wb").write("\r\n".join(out).encode("cp1251"))
PY
"$bin/tavro" --headless >"$root/tavro.out" 2>"$root/tavro.err" &
station=$!
pids+=("$station")

echo "seconds,rss_kb,fds,threads,analyses" >"$root/samples.csv"
started=$SECONDS
next_peer_restart=$((SECONDS + 90))
while [ $((SECONDS - started)) -lt "$duration" ]; do
  sleep "$period"
  kill -0 "$station" 2>/dev/null || { echo "soak: the station ended" >&2; break; }
  rss=$(awk '/VmRSS/{print $2}' /proc/$station/status)
  threads=$(awk '/Threads/{print $2}' /proc/$station/status)
  fds=$(ls /proc/$station/fd | wc -l)
  analyses=$(grep -c 'cycle finished' "$root/tavro.out")
  echo "$((SECONDS - started)),$rss,$fds,$threads,$analyses" >>"$root/samples.csv"
  if [ $SECONDS -ge $next_peer_restart ]; then
    kill -9 "$regpeer" 2>/dev/null; wait "$regpeer" 2>/dev/null; start_regpeer
    kill -0 "$devsim" 2>/dev/null || start_devsim
    next_peer_restart=$((SECONDS + 90))
  fi
  kill -0 "$devsim" 2>/dev/null || start_devsim
done
kill -TERM "$station"; wait "$station"; status=$?
cp "$root/samples.csv" /tmp/tavro-soak-samples.csv
python3 - "$root/samples.csv" "$status" "$root/tavro.out" <<'PY'
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1]))]
out = open(sys.argv[3], encoding="utf-8", errors="replace").read()
if len(rows) < 4:
    print("soak: too few samples"); sys.exit(1)
q = max(1, len(rows) // 4)
def mean(rs, k): return sum(float(r[k]) for r in rs) / len(rs)
print("soak: %s s, %s analyses (%d with results, %d link errors), exit status %s" % (
    rows[-1]["seconds"], rows[-1]["analyses"], out.count("result метан "),
    out.count(" error "), sys.argv[2]))
for k in ("rss_kb", "fds", "threads"):
    first, last = mean(rows[:q], k), mean(rows[-q:], k)
    print("soak: %-7s first quarter %.0f, last quarter %.0f, max %.0f" % (
        k, first, last, max(float(r[k]) for r in rows)))
print("soak: samples kept in /tmp/tavro-soak-samples.csv")
PY
