#!/usr/bin/env bash
# The real brevant binary in a real X server, signalled as a logout, a Ctrl+C
# or a closed terminal would while the folder chooser is open or while a job
# transfers a file: each time it ends by itself within 3 seconds, normally,
# with no temporary file in the chosen or the temporary folder, and the older
# copy of the interrupted file intact.
# Usage: run_signals.sh BREVANT SAMPLE_DIR HOST:PORT
set -euo pipefail
brevant=$1 sample=$2 hostport=$3
e2e_name=signals
# A program a row failed to end must not outlive the script.
e2e_kill_signal=KILL
. "$(dirname "$0")/common.sh"

# The program uses its built-in server, HOST:PORT.
serve_sample "$sample" "${hostport##*:}"
start_xvfb

leftovers() { find "$@" -name '*.brevant-*' | head -n1; }

# row: NAME SIGNAL MOMENT (chooser|transfer)
run_row() {
  local name=$1 signal=$2 moment=$3
  local dest="$work/$name/dest" tmp="$work/$name/tmp"
  mkdir -p "$dest/data" "$tmp"
  printf 'an older good copy' > "$dest/data/textures.pak"
  # The requests of this row alone.
  : >"$requests"
  TMPDIR="$tmp" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$brevant" >"$work/$name.log" 2>&1 &
  local app=$!
  pids+=($app)
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessaline\.\.\.$' | head -n1) ||
    fail "$name: the main dialog did not appear"
  # Until the catalogue is in, the button tells so in a box: answer it and press again.
  local chooser= box
  for _ in $(seq 10); do
    xdotool mousemove --window "$win" 123 148 click 1
    chooser=$(timeout 3 xdotool search --sync --onlyvisible --name 'Please select a folder' | head -n1) && break
    chooser=
    if box=$(xdotool search --onlyvisible --name '^brevant$' | head -n1); then
      focus_window "$box"
      xdotool key Return
    fi
  done
  [ -n "$chooser" ] || fail "$name: the folder chooser did not appear"
  if [ "$moment" = transfer ]; then
    answer_chooser "$chooser" "$dest"
    # The 2 MB file arrives over about two seconds once asked for: signal
    # while it is half-written.
    wait_until 30 served /install/files/studio/data/textures.pak ||
      fail "$name: the transfer of textures.pak was never seen"
  fi
  signal_and_wait "$signal" "$app"
  echo "signals: $name ended after $elapsed ms with status $status"
  [ "$status" -eq 0 ] || fail "$name: ended with status $status, not as by its close box: $(tail -n 5 "$work/$name.log")"
  [ "$elapsed" -lt 3000 ] || fail "$name: took $elapsed ms"
  [ -z "$(leftovers "$dest" "$tmp")" ] || fail "$name: temporary file left: $(leftovers "$dest" "$tmp")"
  [ "$(cat "$dest/data/textures.pak")" = 'an older good copy' ] || fail "$name: the older copy was touched"
}

run_row sigterm-chooser TERM chooser
run_row sigint-transfer INT transfer
run_row sighup-transfer HUP transfer
run_row sigterm-transfer TERM transfer
echo "signals: every row ended promptly and cleanly"
