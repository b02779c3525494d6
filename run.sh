#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the program in
# demonstration mode in its own station folder (./demo-station, or $TAVRO_HOME): its window
# when a display exists, else without it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release --target tavro
export TAVRO_HOME="${TAVRO_HOME:-$PWD/demo-station}"
mkdir -p "$TAVRO_HOME"
echo "station folder: $TAVRO_HOME"
# With a display the window opens; without one the same station runs headless.
if [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec build/release/bin/tavro --preset=demo "$@"
fi
exec build/release/bin/tavro --headless --preset=demo "$@"
