#!/usr/bin/env bash
# Installs what is missing, builds one program in Release and starts it:
#   bash scripts/run.sh              kestrel (the default)
#   bash scripts/run.sh monitor      the store monitor
#   bash scripts/run.sh Tamarind     the template migrator
# Arguments after the program's name go to the program. Only the program and
# what it links are built (no tests, fuzzers or benchmarks), with the machine's
# default compiler, in build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-kestrel}
[ $# -gt 0 ] && shift
case "${program,,}" in
  kestrel)  target=kestrel;  binary=kestrel/kestrel ;;
  monitor)  target=monitor;  binary=monitor/monitor ;;
  tamarind) target=Tamarind; binary=tamarind/Tamarind ;;
  *)
    echo "run.sh: unknown program '$program' (kestrel, monitor or Tamarind)" >&2
    exit 2 ;;
esac

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKIT_SANITIZE=OFF -DKIT_FUZZ=OFF -DKIT_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$BUILD_DIR" --target help | grep -q "^$target:"; then
  echo "run.sh: $target is not part of this build yet" >&2
  exit 1
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "$target"
exec "$BUILD_DIR/$binary" "$@"
