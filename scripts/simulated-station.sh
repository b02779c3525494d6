#!/usr/bin/env bash
# A simulated mud-logging station on this computer: the chromatograph simulator (devsim) on a
# pseudo-terminal with a natural-gas show and its built-in total-gas analyzer, a substitute of
# the registration software (regpeer) on loopback ports, and tavro acquiring from the one and
# sending its results to the other. The station folder is prepared on the first run (settings
# pointing at the simulator, analyses by time, a calibration); later runs keep what the
# operator changed and only point it at the new pseudo-terminal. Everything stops together
# when tavro exits (window closed, Ctrl+C or SIGTERM).
#
#   scripts/simulated-station.sh [--headless] [other tavro options]
#
# Environment: TAVRO_BIN (folder of tavro, devsim, regpeer; build/release/bin), TAVRO_HOME (the
# station folder; ./sim-station).
set -euo pipefail

bin="${TAVRO_BIN:-build/release/bin}"
home="${TAVRO_HOME:-$PWD/sim-station}"
for tool in tavro devsim regpeer; do
  if [ ! -x "$bin/$tool" ]; then
    echo "simulated-station: $bin/$tool is missing (build it first)" >&2
    exit 1
  fi
done
mkdir -p "$home"
home="$(cd "$home" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/tavro-sim-XXXXXX")"
devsim_pid="" regpeer_pid="" viewer_pid="" tavro_pid=""

stop_all() {
  local pid
  for pid in $viewer_pid $regpeer_pid $devsim_pid; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $viewer_pid $regpeer_pid $devsim_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

# Waits up to 10 s for the first line of a file and prints it.
first_line() {
  local i
  for i in $(seq 100); do
    if [ -s "$1" ] && [ "$(wc -l <"$1")" -ge 1 ]; then
      head -n 1 "$1"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The registration software: every road on a free loopback port, mailslots in a folder of
# this run, so that a real station's mailslots on the same computer are left alone.
export TAVRO_MAILSLOT_DIR="$work/mailslots"
mkdir -m 700 "$TAVRO_MAILSLOT_DIR"
"$bin/regpeer" --text-port 0 --xml-port 0 --station-port 0 --timeout 0 \
  --log "$work/regpeer.log" 2>"$work/regpeer.err" &
regpeer_pid=$!
if ! ready="$(first_line "$work/regpeer.log")"; then
  echo "simulated-station: regpeer did not start: $(cat "$work/regpeer.err")" >&2
  exit 1
fi
port_of() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<<"$ready"; }
export TAVRO_REG_TEXT_PORT="$(port_of text_port)"
export TAVRO_REG_XML_PORT="$(port_of xml_port)"
export TAVRO_STATION_PORT="$(port_of station_port)"

# The chromatograph: a Тирон (type 1) with its built-in total-gas analyzer, in real time.
"$bin/devsim" --type 1 --natural-gas --speed 1 --lifetime 31536000 --station "$home" \
  >"$work/devsim.out" 2>"$work/devsim.log" &
devsim_pid=$!
if ! line="$(first_line "$work/devsim.out")"; then
  echo "simulated-station: devsim did not start: $(cat "$work/devsim.log")" >&2
  exit 1
fi

headless=0
for a in "$@"; do [ "$a" = "--headless" ] && headless=1; done
echo "station folder: $home"
echo "chromatograph simulator on $line; registration software on 127.0.0.1:$TAVRO_REG_TEXT_PORT (text), :$TAVRO_REG_XML_PORT (XML); its log: $work/regpeer.log"
if [ "$headless" = 1 ]; then
  # What reaches the registration software, one short line per message; the total-gas
  # reading it also gets every second is left out. The filter ends when tail does.
  tail -n +2 -F "$work/regpeer.log" 2>/dev/null > >(
    grep --line-buffered -v -e '"event":"connect"' -e '"event":"close"' \
      -e '"text":"сумм_газ2=[0-9.]*"' -e 'Сумм газ</name>' |
      sed -u 's/^\(.\{150\}\).*/\1 .../; s/^/regpeer: /') &
  viewer_pid=$!
fi

export TAVRO_HOME="$home"
"$bin/tavro" "$@" &
tavro_pid=$!
# Ctrl+C or SIGTERM: tavro makes its orderly exit (zeros to the peer, every file saved).
trap 'kill -TERM "$tavro_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$tavro_pid" 2>/dev/null; do
  wait "$tavro_pid" && status=0 || status=$?
done
exit "$status"
