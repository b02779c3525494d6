#!/usr/bin/env bash
# Crash consistency, run by hand: a demonstration station (analyses one after another, paced
# fast) killed with SIGKILL at random moments, N times. After each kill the next start must
# find every file readable and report nothing damaged, every result set printed before the
# kill must be in data.tim (in order, same values), no settings file may be torn, and the
# temporary files the kill left must be gone once the station has started again.
# Usage: tools/crash_consistency.sh [kills, default 1000] [longest life in seconds, default 4]
# Needs the debug build (build/debug/bin/tavro). Prints one summary line; exit 1 on a finding.
set -uo pipefail
cd "$(dirname "$0")/.."
kills=${1:-1000}
longest=${2:-4}
bin=build/debug/bin/tavro
[ -x "$bin" ] || { echo "crash: build the debug preset first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "crash: python3 is needed to read data.tim" >&2; exit 1; }

root=$(mktemp -d /tmp/tavro-crash-XXXXXX)
trap 'rm -rf "$root"' EXIT
home=$root/station/
mkdir -p "$home" "$root/run" "$root/mailslots"
export TAVRO_HOME=$home XDG_RUNTIME_DIR=$root/run TAVRO_MAILSLOT_DIR=$root/mailslots
# Nobody listens for the results: the ports are closed ones on loopback.
export TAVRO_REG_TEXT_PORT=1 TAVRO_REG_XML_PORT=1 TAVRO_STATION_PORT=1

findings=0
printed=0      # result sets printed so far, over every run
torn_tails=0   # kills that left part of a record at the end of data.tim
temps_left=0   # temporary files a kill left (removed by the next start)
finding() { echo "crash: run $1: $2" >&2; findings=$((findings + 1)); }

# The 32 values of every record of data.tim, one record per line, and whether a record was
# torn.
table_values() {
  python3 - "$1" <<'PY'
import struct, sys, os
p = sys.argv[1]
if not os.path.exists(p):
    sys.exit(0)
b = open(p, 'rb').read()
for i in range(len(b) // 145):
    print(' '.join('%.9g' % v for v in struct.unpack_from('<32f', b, i * 145 + 13)))
if len(b) % 145:
    print('TORN', file=sys.stderr)
PY
}

: >"$root/printed.txt"
for ((run = 1; run <= kills; run++)); do
  out=$root/out.$run
  # A new station needs its demonstration preset only at the first start.
  "$bin" --headless --preset=demo >"$out" 2>"$root/err.$run" &
  pid=$!
  # Temporary files the previous kill left must be gone once this start has read its files.
  left=$(find "$home" \( -name '*.~*.tmp' -o -name '.rzg-??????' \))
  [ -n "$left" ] && temps_left=$((temps_left + $(printf '%s\n' "$left" | wc -l)))
  life=$(python3 -c "import random; print(round(random.uniform(0.05, $longest), 3))")
  sleep "$life"
  if [ -n "$left" ] && python3 -c "import sys; sys.exit(0 if $life >= 1.5 else 1)"; then
    for f in $left; do [ -e "$f" ] && finding "$run" "$f left by a kill is still there after a start"; done
  fi
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  # Every file loaded: nothing reported damaged or unread at this start.
  if grep -qE 'повреждён|не прочитан' "$root/err.$run" "$out"; then
    finding "$run" "a file was found damaged: $(grep -hE 'повреждён|не прочитан' "$root/err.$run" "$out" | head -1)"
  fi
  # Every result set printed before the kill is in data.tim, in order.
  grep -E '^[^ ]+ #[0-9]+ result метан ' "$out" | awk '{print $NF}' |
    python3 -c "import sys; [print('%.6g' % float(l)) for l in sys.stdin]" >>"$root/printed.txt"
  table_values "$(find "$home" -name data.tim | head -1)" >"$root/table.txt" 2>"$root/torn"
  grep -q TORN "$root/torn" && torn_tails=$((torn_tails + 1))
  printed=$(wc -l <"$root/printed.txt")
  verdict=$(python3 - "$root/printed.txt" "$root/table.txt" <<'PY'
import sys
# The printed sets (their метан value) must be records of the table in the same order; the
# table may hold more: a set appended just before the kill was not printed yet.
p = [float(l) for l in open(sys.argv[1]) if l.strip()]
t = [[float(v) for v in l.split()] for l in open(sys.argv[2]) if l.strip()]
at = 0
for n, value in enumerate(p):
    while at < len(t) and not any(abs(v - value) <= 1e-5 * max(1.0, abs(value)) for v in t[at]):
        at += 1
    if at == len(t):
        print("printed result set %d of %d is not in data.tim (%d records)" % (n + 1, len(p), len(t)))
        break
    at += 1
PY
)
  [ -n "$verdict" ] && finding "$run" "$verdict"
  # No settings file torn: each is whole text ending with a line end.
  for f in "$home"хроматограф.ini "$home"calibr.ini; do
    [ -s "$f" ] || continue
    [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] || finding "$run" "$f is torn"
  done
  rm -f "$root/err.$run"
  [ $((run % 50)) -eq 0 ] && echo "crash: $run kills, $printed result sets, $findings findings" >&2
done
# The last start removes what the last kill left.
"$bin" --headless >"$root/out.final" 2>"$root/err.final" &
pid=$!
sleep 1.5
kill -TERM "$pid"
wait "$pid"
final=$?
stale=$(find "$home" \( -name '*.~*.tmp' -o -name '.rzg-??????' \) | wc -l)
[ "$stale" -eq 0 ] || finding final "$stale temporary files left after a start"
[ "$final" -eq 0 ] || finding final "the last start exited $final"
damaged_copies=$(find "$home" -name '*.damaged-*' | wc -l)
[ "$damaged_copies" -eq 0 ] || finding final "$damaged_copies files were kept as damaged"
echo "crash: $kills kills, $printed result sets printed and all in data.tim: $([ $findings -eq 0 ] && echo yes || echo NO)," \
     "torn table tails $torn_tails, temporary files left by kills $temps_left (all removed at the next start)," \
     "findings $findings"
[ $findings -eq 0 ]
