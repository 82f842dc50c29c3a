#!/usr/bin/env bash
# A second build under ThreadSanitizer (build/tsan) of the tests labelled
# "threaded" (code on more than one thread: threads and queues, transfers, the
# picture box, the job, the hardening tables), and a run of exactly those.
# Any report fails the run.
#   scripts/tsan-tests.sh [ctest arguments...]
#   scripts/tsan-tests.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
[ "${1:-}" = --build-only ] && build_only=true

build=${TSAN_BUILD_DIR:-build/tsan}
. scripts/test-compiler.sh
cmake -S . -B "$build" -G Ninja "${TEST_COMPILER_ARGS[@]}" -DCMAKE_BUILD_TYPE=Debug -DBREVANT_TSAN=ON \
  -DBREVANT_TESTS=ON -DBREVANT_SERVER_HOST=127.0.0.1:${BREVANT_TSAN_PORT:-18766} >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target threaded_tests
$build_only && exit 0

# Every report fails its test (exit code 66), after all of them are printed.
# Qt from Debian is not instrumented: the allocations and frees it makes on
# its own threads are left out (ignore_noninstrumented_modules), and
# tests/tsan.supp holds the few Qt header races left, each with its reason.
# A test process whose other threads are still alive at its end (the layer's
# idle cached threads, the signal watcher, both blocked) would pause there for
# ThreadSanitizer's default second, in about half the tests: a short pause
# still lets a thread that is running at exit be caught.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 atexit_sleep_ms=50 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$((2 * $(nproc)))" --timeout 600 -L threaded "$@"
