#!/usr/bin/env bash
# Installs what is missing, builds the debug preset with warnings as errors, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset debug -DTAVRO_WERROR=ON
cmake --build --preset debug
ctest --preset debug --timeout 300 "$@"
