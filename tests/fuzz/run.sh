#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build/fuzz and
# runs each for SECONDS. The seeds under corpus/ are only read; what a run
# learns stays in build/fuzz/corpus. An input that breaks a target is kept
# under regressions/<target>/, where the normal build's regression test runs
# it for ever after; the script then fails.
#   tests/fuzz/run.sh SECONDS [TARGET...]
#   tests/fuzz/run.sh --build-only
set -euo pipefail

seconds=${1:?usage: run.sh SECONDS [line_reader|path_containment|load_image ...] | --build-only}
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/fuzz
. "$root/scripts/test-compiler.sh"
command -v "$TEST_CXX" >/dev/null || { echo "run.sh: $TEST_CXX not found (Debian: clang-14 libclang-rt-14-dev)" >&2; exit 2; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${TEST_COMPILER_ARGS[@]}" >/dev/null
cmake --build "$build" -j2 >/dev/null
[ "$seconds" = --build-only ] && exit 0

declare -A binary=([line_reader]=FuzzLineReader [path_containment]=FuzzPathContainment [load_image]=FuzzLoadImage)
declare -A options=([line_reader]="-max_len=4096" [path_containment]="-max_len=4096" [load_image]="-max_len=16384")
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(line_reader path_containment load_image)

# The targets' own scratch folder, gone when the script ends.
scratch=$(mktemp -d /dev/shm/brevant-fuzz-run.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export BREVANT_FUZZ_SCRATCH=$scratch

failed=0
for target in "${targets[@]}"; do
  work=$build/corpus/$target
  kept=$here/regressions/$target
  mkdir -p "$work" "$kept"
  log=$build/$target.log
  # UBSan findings abort, so they are kept like crashes.
  status=0
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$build/${binary[$target]}" ${options[$target]} -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$kept/" "$work" "$here/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo "$seconds")
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $target: FAILED after $runs runs; input kept in $kept (log: $log)"
    grep -E 'ERROR|Check[A-Za-z]*:|SUMMARY' "$log" | head -5
  else
    echo "fuzz $target: $runs runs in ${secs}s, no crash"
  fi
done
exit $failed
