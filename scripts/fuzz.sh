#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UBSan in build/fuzz and
# runs each on its corpus for the given number of seconds. A crash, a sanitizer report, a leak
# or a time-out fails the script; the input that did it is left in build/fuzz/artifacts/.
# New inputs go to build/fuzz/corpus/<target>/, never into the repository's seed corpus; copy
# the interesting ones into fuzz/corpus/<target>/ by hand.
# Usage: scripts/fuzz.sh [seconds per target, default 5] [target ...]
#        FUZZ_RUNS=10000000 scripts/fuzz.sh 0 ini_reader   (a run counted in executions)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
all=(device_frames ini_reader calibration results_table history rzg summ_history remote_command
     station_reply)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRO_FUZZ=ON -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF -DTAVRO_WERROR=OFF >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") -- -j"${FUZZ_JOBS:-2}"

mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  # The settings reader remembers each damaged file it met (to report it once): every damaged
  # input looks like a leak to libFuzzer's per-input check, which then scans the whole heap and
  # slows the run a hundredfold. Leaks of these loaders are still found at exit by the unit
  # tests under AddressSanitizer.
  case $t in ini_reader | calibration) limit+=(-detect_leaks=0) ;; esac
  log="$build/$t.log"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/fuzz_$t" "${limit[@]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    rate=$(grep -m1 'stat::average_exec_per_sec' "$log" | awk '{print $2}')
    echo "fuzz: $t: ${runs:-?} runs, ${rate:-?}/s, no finding"
  else
    echo "fuzz: $t: FAILED (see $log)" >&2
    tail -n 30 "$log" >&2
    status=1
  fi
done
exit $status
