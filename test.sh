#!/usr/bin/env bash
# Builds brevant with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, the threaded tests again under ThreadSanitizer, and a short
# fuzzing run. Installs what is missing first.
#   ./test.sh [asan|tsan|fuzz|all]     (all by default)
set -euo pipefail
cd "$(dirname "$0")"
stage=${1:-all}
case "$stage" in
  asan|tsan|fuzz|all) ;;
  *) echo "usage: ./test.sh [asan|tsan|fuzz|all]" >&2; exit 2 ;;
esac
. scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
. scripts/test-compiler.sh
whole=$(date +%s)

# Each step says how long it took.
took() { echo "test.sh: $1 took $(($(date +%s) - $2)) s"; }

asan_build() {
  # Tests serve the built-in host on this loopback port; two checkouts tested
  # at once need two ports.
  cmake -S . -B "$asan_build_dir" -G Ninja "${TEST_COMPILER_ARGS[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DBREVANT_SANITIZE=ON -DBREVANT_TESTS=ON \
    -DBREVANT_SERVER_HOST=127.0.0.1:${BREVANT_TEST_PORT:-18765}
  cmake --build "$asan_build_dir" --parallel "$(nproc)"
}
asan_run() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
  # Most tests wait on sockets, timers and other processes: twice as many as
  # cores keeps both busy.
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$asan_build_dir" --output-on-failure --parallel "$((2 * $(nproc)))" --timeout 300
}
tsan_build() { scripts/tsan-tests.sh --build-only; }
tsan_run() { scripts/tsan-tests.sh; }
fuzz_build() { tests/fuzz/run.sh --build-only; }
fuzz_run() { tests/fuzz/run.sh "${FUZZ_SECONDS:-15}"; }
asan_build_dir=${BUILD_DIR:-build/asan}

if [ "$stage" != all ]; then
  start=$(date +%s)
  "${stage}_build"
  "${stage}_run"
  took "stage $stage" "$start"
  exit 0
fi

# All three: the builds one after another, since each keeps both cores busy;
# then the runs side by side, since the tests mostly wait on sockets, timers
# and other processes. Fuzzing runs for a set time, so it starts once the
# ThreadSanitizer run has ended and shares the cores with one run only. Each
# run's output is shown whole once it ends.
for s in asan tsan fuzz; do
  start=$(date +%s)
  "${s}_build"
  took "build $s" "$start"
done
logs=build/test-logs
mkdir -p "$logs"
declare -A running=() started=()
# Each run in its own process group, so that an interrupted test.sh ends them.
set -m
trap 'for p in "${!running[@]}"; do kill -- "-$p" 2>/dev/null; done' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The test runs yield to fuzzing: a fuzzer's 15 s are worth as many runs as
# a core of its own gives, while the tests mostly wait and only take longer.
start_run() {
  started[$1]=$(date +%s)
  (
    [ "$1" = fuzz ] || renice -n 10 -p "$BASHPID" >/dev/null
    "${1}_run"
  ) >"$logs/$1.log" 2>&1 &
  running[$!]=$1
}
start_run asan
start_run tsan
failed=()
while [ ${#running[@]} -gt 0 ]; do
  status=0
  wait -n -p ended "${!running[@]}" || status=$?
  s=${running[$ended]}
  unset "running[$ended]"
  cat "$logs/$s.log"
  took "run $s" "${started[$s]}"
  [ "$status" -eq 0 ] || failed+=("$s")
  [ "$s" = tsan ] && start_run fuzz
done
took "all" "$whole"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]} (logs in $logs)" >&2
  exit 1
fi
