#!/usr/bin/env bash
# Builds the Debian package of the program: the release build (the same as ./run.sh's) and
# `cpack -G DEB`. Prints the package's path.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake --preset release -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release >&2
cd build/release
rm -f tavro_*.deb
cpack -G DEB >&2
ls -t "$PWD"/tavro_*.deb | head -1
