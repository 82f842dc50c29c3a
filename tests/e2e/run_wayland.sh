#!/usr/bin/env bash
# The real program under a headless Wayland compositor (weston's headless
# back end) with no X server: its window must come up in the compositor's
# scene graph as a top-level window titled as the dialog and carrying the
# program's app id; SIGTERM then ends it cleanly.
# Usage: run_wayland.sh BREVANT SAMPLE_DIR APP_ID
set -euo pipefail
brevant=$1 sample=$2 app_id=$3
e2e_name="wayland e2e"
e2e_on_fail() {
  [ -f "$work/weston.log" ] && tail -n 20 "$work/weston.log" >&2
  [ -f "$work/brevant.log" ] && tail -n 20 "$work/brevant.log" >&2
  return 0
}
. "$(dirname "$0")/common.sh"
unset DISPLAY BREVANT_SERVER
mkdir -p -m 0700 "$work/run"
mkdir -p "$work/tmp"
export XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY=brevant-test

# --debug exposes the scene graph to weston-debug; the compositor ends by itself at the latest after a minute.
timeout 60 weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --debug --idle-time=0 --no-config \
  >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "weston did not start"

serve_sample "$sample" 0 --lifetime 60

TMPDIR="$work/tmp" QT_QPA_PLATFORM=wayland ASAN_OPTIONS=detect_leaks=0 \
  "$brevant" --server "$server" >"$work/brevant.log" 2>&1 &
app=$!
pids+=($app)

window="top-level window 'Tessaline...' of $app_id"
for _ in $(seq 100); do
  timeout 5 weston-debug scene-graph >"$work/scene" 2>/dev/null || true
  grep -qF "$window" "$work/scene" && break
  kill -0 "$app" 2>/dev/null || fail "brevant ended before its window came up"
  sleep 0.2
done
grep -qF "$window" "$work/scene" || fail "no such window in the scene graph: $window"
grep -A1 -F "$window" "$work/scene" | sed -n 2p
wait_until 5 served /install/ProductList.txt || fail "the catalogue was never asked for"

signal_and_wait TERM "$app"
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
[ "$elapsed" -lt 3000 ] || fail "took ${elapsed} ms to end"
timeout 5 weston-debug scene-graph >"$work/scene" 2>/dev/null || true
! grep -qF "$window" "$work/scene" || fail "the window is still there"
echo "wayland e2e: window mapped, ended ${elapsed} ms after SIGTERM"
