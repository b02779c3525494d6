#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the program in
# demonstration mode in its own station folder (./demo-station, or $TAVRO_HOME).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release --target tavro
export TAVRO_HOME="${TAVRO_HOME:-$PWD/demo-station}"
mkdir -p "$TAVRO_HOME"
echo "station folder: $TAVRO_HOME"
exec build/release/bin/tavro --headless --preset=demo "$@"
