#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts kestrel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
if [ -x "$BUILD_DIR/kestrel/kestrel" ]; then
  exec "$BUILD_DIR/kestrel/kestrel"
fi
echo "Everything is installed and built; the kestrel window is not part of this build yet."
