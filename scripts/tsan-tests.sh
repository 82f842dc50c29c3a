#!/usr/bin/env bash
# A second build under ThreadSanitizer (build/tsan) of the tests whose code
# runs on more than one thread: threads and queues, transfers, the picture
# box, the job, and the hardening tables. Any report fails the run.
#   scripts/tsan-tests.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TSAN_BUILD_DIR:-build/tsan}
targets=(kernel_tests transfer_tests urlmon_tests ui_tests job_tests hardening_tests)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVANT_TSAN=ON -DBREVANT_TESTS=ON \
  "${launcher[@]}" -DBREVANT_SERVER_HOST=127.0.0.1:${BREVANT_TSAN_PORT:-18766} >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# Every report fails its test (exit code 66), after all of them are printed.
# Qt from Debian is not instrumented: the allocations and frees it makes on
# its own threads are left out (ignore_noninstrumented_modules), and
# tests/tsan.supp holds the few Qt header races left, each with its reason.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# Only the tests of the targets built here; each name exactly as ctest knows it.
names=()
for t in "${targets[@]}"; do
  exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -1)
  [ -n "$exe" ] || { echo "tsan-tests.sh: $t was not built" >&2; exit 1; }
  while IFS= read -r line; do
    case "$line" in
      " "*) line=${line#"${line%%[! ]*}"}; names+=("$suite${line%%  #*}") ;;
      *) suite=$line ;;
    esac
  done < <(QT_QPA_PLATFORM=offscreen "$exe" --gtest_list_tests | grep -v '^Running main')
done
regex="^($(printf '%s\n' "${names[@]}" | sed 's/^ *//; s/[].[*^$()+?{}|\\]/\\&/g' | paste -sd'|'))\$"
ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 600 -R "$regex" "$@"
