#!/usr/bin/env bash
# Runs the download benchmarks: installs what they need when missing (nginx,
# curl, wget, Xvfb, xdotool, xclip, Python's Xlib, the build packages), builds the
# program and the benchmark programs (release, no sanitizers), serves the
# generated file sets on 127.0.0.1 and writes bench/results.md.
#
#   bench/run.sh            full run (6 alternating rounds per set, loaders)
#   bench/run.sh --quick    3 rounds, smaller sets and catalogues
# Extra arguments go to bench/bench.py (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# cpp-httplib: the in-process server of bench_big_transfer.
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" libcpp-httplib-dev python3 python3-xlib \
  nginx curl wget time xdotool xclip

build=${BUILD_DIR:-build/bench}
# The real program talks to its built-in host: the benchmark's nginx listens there.
port=${BENCH_PORT:-18849}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_SANITIZE=OFF -DBREVANT_TESTS=OFF \
  -DBREVANT_BENCH=ON -DBREVANT_SERVER_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$build" --parallel 2 --target brevant bench_download bench_load bench_big_transfer bench_sync_cost

free_kb=$(df -Pk "${BENCH_TMP:-${TMPDIR:-/tmp}}" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt $((4 * 1024 * 1024)) ]; then
  echo "error: the benchmark needs about 4 GiB free below ${BENCH_TMP:-${TMPDIR:-/tmp}} (set BENCH_TMP)" >&2
  exit 1
fi

# Debian's interpreter: python3-xlib is installed for it.
/usr/bin/python3 bench/bench.py --build "$build" --port "$port" --results bench/results.md "$@"

# The flush before "Download complete": one syncfs against an fsync of each file and folder.
sync_dir="${BENCH_TMP:-${TMPDIR:-/tmp}}/brevant-sync-bench-$$"
{
  echo "# Making a job durable"
  echo
  echo "Written by \`bench/run.sh\` from \`bench_sync_cost\` (Release build), $(date -u '+%Y-%m-%d %H:%M UTC'):"
  echo "the two ways alternate. Each time includes writing the set into the page cache and"
  echo "making it durable. The job flushes with one syncfs: for many small files it costs a"
  echo "small part of an fsync per file and folder; for one big file the data dominates both."
  echo
  "$build/bench/bench_sync_cost" "$sync_dir" 5
} >bench/results-sync.md
rm -rf "$sync_dir"
