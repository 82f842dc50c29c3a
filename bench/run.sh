#!/usr/bin/env bash
# Runs the download benchmarks: installs nginx, curl, wget and hyperfine when
# missing, builds the benchmark programs (release, no sanitizers), serves the
# generated file sets on 127.0.0.1 and writes bench/results.md.
#
#   bench/run.sh            full run (7 alternating rounds per set, loaders)
#   bench/run.sh --quick    3 rounds, smaller catalogues
# Extra arguments go to bench/bench.py (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" python3 nginx curl wget hyperfine time

build=${BUILD_DIR:-build/bench}
# The dialog's catalogue thread talks to the built-in host; point it at a
# port that refuses at once, so it ends before the measurements start.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_SANITIZE=OFF -DBREVANT_TESTS=OFF \
  -DBREVANT_BENCH=ON -DBREVANT_SERVER_HOST=127.0.0.1:1 >/dev/null
cmake --build "$build" --parallel 2 --target bench_download bench_load

free_kb=$(df -Pk "${BENCH_TMP:-${TMPDIR:-/tmp}}" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt $((4 * 1024 * 1024)) ]; then
  echo "error: the benchmark needs about 4 GiB free below ${BENCH_TMP:-${TMPDIR:-/tmp}} (set BENCH_TMP)" >&2
  exit 1
fi

python3 bench/bench.py --build "$build" --results bench/results.md "$@"
