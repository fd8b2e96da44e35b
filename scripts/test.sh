#!/usr/bin/env bash
# Installs what is missing, builds three times and runs the test suite from
# each build:
#   - with the machine's default compiler (GCC) in Release, the build a
#     newcomer's run command makes, benchmarks included;
#   - with clang, AddressSanitizer and UndefinedBehaviorSanitizer, the libFuzzer
#     targets included;
#   - with clang and ThreadSanitizer, the core libraries and their tests only
#     (no windows, fuzzers or benchmarks), at -O1 with line tables; the C
#     library calls of the uninstrumented picture libraries are left out by
#     tests/support/tsan_suppressions.txt.
# Warnings are errors in all. The test peers (MariaDB, the PHP server, the FTP
# server) are started and stopped by each suite itself on 127.0.0.1 (their logs
# stay in <build>/peers).
# BUILD_DIR (a prefix: <BUILD_DIR>-gcc, <BUILD_DIR>-clang, <BUILD_DIR>-tsan),
# JOBS and KIT_COMPILERS ("gcc clang tsan", or some of them) may be set;
# further arguments go to ctest (-R, -L ...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}
COMPILERS=${KIT_COMPILERS:-gcc clang tsan}
# Sanitizer reports with the whole stack; the first fault ends the test.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
failed=0
status=0
for compiler in $COMPILERS; do
  dir="$BUILD_DIR-$compiler"
  case $compiler in
    gcc)
      CC=gcc CXX=g++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKIT_SANITIZE=OFF -DKIT_FUZZ=OFF -DKIT_BUILD_BENCH=ON -DKIT_TSAN=OFF ;;
    clang)
      CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKIT_SANITIZE=ON -DKIT_FUZZ=ON -DKIT_BUILD_BENCH=OFF -DKIT_TSAN=OFF ;;
    tsan)
      CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKIT_TSAN=ON -DKIT_SANITIZE=OFF -DKIT_FUZZ=OFF -DKIT_BUILD_BENCH=OFF ;;
    *)
      echo "test.sh: unknown compiler '$compiler' (gcc, clang or tsan)" >&2
      exit 2 ;;
  esac
  echo "== $compiler: building in $dir"
  cmake --build "$dir" -j "$JOBS"
  echo "== $compiler: running the suite"
  log="$dir/ctest.log"
  rc=0
  # ThreadSanitizer: the first report ends its test; the helper programs get
  # the same options as the test programs.
  tsan_options="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan_suppressions.txt"
  (cd "$dir" && TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} ctest --output-on-failure --no-tests=error -j "$JOBS" "$@") \
    2>&1 | tee "$log" || rc=$?
  [ $rc -eq 0 ] || status=1
  # A skipped test hides a fault the suite was meant to show: it counts as failed.
  if grep -q -- '\*\*\*Skipped\|(Skipped)' "$log"; then
    echo "test.sh: $compiler: tests were skipped (see above); a test must fail, not skip, when it cannot make its fault" >&2
    status=1
  fi
  # "100% tests passed, 0 tests failed out of 252"
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    status=1
    continue
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done

echo "suite: $passed passed, $failed failed"
exit $status
