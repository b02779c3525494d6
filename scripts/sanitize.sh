#!/usr/bin/env bash
# Builds a sanitizer preset and runs every test of it (unit, e2e, gui) with the sanitizers'
# reports kept: the options below reach the test programs and every program they start (the
# station, devsim, regpeer), and each process writes its reports to its own file under
# build/<preset>/sanitizer-logs/. A report file left there fails the run, and is printed.
# Usage: scripts/sanitize.sh asan|tsan [ctest arguments...]   (TAVRO_JOBS: parallel jobs, 2)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?asan or tsan}"
shift

cmake --preset "$preset" -DTAVRO_WERROR=ON -DTAVRO_BUILD_BENCH=OFF >/dev/null
cmake --build --preset "$preset" -- -j"${TAVRO_JOBS:-2}"

logs="$PWD/build/$preset/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"

# A report ends the process at once with an exit status of its own, so the test that started
# it fails where the fault happened; the report itself is in the log folder.
export ASAN_OPTIONS="log_path=$logs/asan:halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="log_path=$logs/ubsan:halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=$PWD/scripts/sanitizers/ubsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=1:exitcode=88:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp:print_suppressions=0"

# Unit and window tests two at a time; the whole-program tests one at a time, since their
# programs run on real time (device silence, peers' time-outs) and two sanitized stations at
# once on a 2-core machine starve each other's readers.
status=0
ctest --preset "$preset" --timeout 600 -LE e2e -j"${TAVRO_JOBS:-2}" "$@" || status=$?
ctest --preset "$preset" --timeout 600 -L e2e "$@" || status=$?

# LeakSanitizer notes a thread that ended while it stopped the process ("Unable to get registers
# from thread N": that thread's whole stack then counts as reachable). A file with nothing else
# in it is no report.
for f in $(find "$logs" -type f); do
  if ! grep -qvE '^==[0-9]+==Unable to get registers from thread [0-9]+\.$' "$f"; then
    echo "$preset: $(basename "$f"): $(cat "$f")"
    rm -f "$f"
  fi
done
reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  for f in $reports; do
    echo "===== $f"
    cat "$f"
  done
  echo "$preset: $(echo "$reports" | wc -l) sanitizer report file(s) in $logs" >&2
  status=1
fi
exit $status
