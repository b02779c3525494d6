#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts a simulated station: the
# chromatograph simulator on a pseudo-terminal with a natural-gas show, a substitute of the
# registration software, and the program acquiring from the one and sending to the other, in
# its own station folder (./sim-station, or $TAVRO_HOME). Its window when a display exists,
# else without it; everything stops when the program exits.
#
#   ./run.sh [tavro options]    the simulated station
#   ./run.sh --demo [options]   the built-in demonstration instead (./demo-station)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF >/dev/null
demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi
# With a display the window opens; without one the same station runs headless.
headless=(--headless)
if [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  headless=()
fi
if [ "$demo" = 1 ]; then
  cmake --build --preset release --target tavro
  export TAVRO_HOME="${TAVRO_HOME:-$PWD/demo-station}"
  mkdir -p "$TAVRO_HOME"
  echo "station folder: $TAVRO_HOME"
  exec build/release/bin/tavro "${headless[@]}" --preset=demo "$@"
fi
cmake --build --preset release --target tavro devsim regpeer
export TAVRO_BIN="$PWD/build/release/bin"
export TAVRO_HOME="${TAVRO_HOME:-$PWD/sim-station}"
exec scripts/simulated-station.sh "${headless[@]}" "$@"
