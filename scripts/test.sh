#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, libFuzzer targets included) and runs the
# whole test suite. The test peers (MariaDB, the PHP server, the FTP server) are
# started and stopped by the suite itself (their logs stay in <build>/peers).
# BUILD_DIR and JOBS may be set; further arguments go to ctest (-R, -L ...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_SANITIZE=ON -DKIT_FUZZ=ON -DKIT_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
# Sanitizer reports with the whole stack; the first fault ends the test.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --output-on-failure --no-tests=error -j "$JOBS" "$@"
