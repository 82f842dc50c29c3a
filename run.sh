#!/usr/bin/env bash
# Builds brevant (release), serves the bundled sample site on loopback and
# starts the program against it. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"

build=${BUILD_DIR:-build/release}
host=127.0.0.1
port=8765
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_TESTS=OFF \
  -DBREVANT_SERVER_HOST="$host:$port"
cmake --build "$build" --parallel "$(nproc)"

binary="$build/app/brevant"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
There is no display to show the brevant window on.
Run it on a desktop session, or under a virtual X server:
  xvfb-run -a -s '-screen 0 1280x1024x24' ./run.sh
MSG
  exit 1
fi

python3 -m http.server "$port" --bind "$host" --directory sample >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
# Wait until the sample site answers, at most 5 s.
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null && break
  sleep 0.1
done
# The sample site is on this machine: no proxy in between.
export no_proxy="$host,localhost${no_proxy:+,$no_proxy}" NO_PROXY="$host,localhost${NO_PROXY:+,$NO_PROXY}"
echo "Serving sample/ at http://$host:$port/ ; starting $binary"
"$binary"
