#!/usr/bin/env bash
# Builds brevant with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, then the threaded tests under ThreadSanitizer and a short fuzzing
# run. Installs what is missing first.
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
# The compiler cache keys on paths relative to the checkout, so a fresh clone
# elsewhere on the same machine reuses what an earlier one compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# Each stage says how long it took, build included.
took() { echo "test.sh: stage $1 took $(($(date +%s) - $2)) s"; }

if [ "$stage" = asan ] || [ "$stage" = all ]; then
  start=$(date +%s)
  build=${BUILD_DIR:-build/asan}
  # A compiler cache, when one is installed, makes rebuilds of unchanged files free.
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Tests serve the built-in host on this loopback port; two checkouts tested
  # at once need two ports.
  # clang: it compiles this tree with the sanitizers in half the time g++ takes;
  # lld links a test program in a fifth of the time of the default linker.
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld-14 \
    -DCMAKE_BUILD_TYPE=Debug -DBREVANT_SANITIZE=ON -DBREVANT_TESTS=ON "${launcher[@]}" \
    -DBREVANT_SERVER_HOST=127.0.0.1:${BREVANT_TEST_PORT:-18765}
  cmake --build "$build" --parallel "$(nproc)"

  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
  # Most tests wait on sockets, timers and other processes: twice as many as
  # cores keeps both busy.
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$((2 * $(nproc)))" --timeout 300
  took asan "$start"
fi

# The threaded tests again under ThreadSanitizer, then each fuzz target briefly.
if [ "$stage" = tsan ] || [ "$stage" = all ]; then
  start=$(date +%s)
  scripts/tsan-tests.sh
  took tsan "$start"
fi
if [ "$stage" = fuzz ] || [ "$stage" = all ]; then
  start=$(date +%s)
  tests/fuzz/run.sh "${FUZZ_SECONDS:-15}"
  took fuzz "$start"
fi
