#!/usr/bin/env bash
# Drives the real brevant binary in a real X server (Xvfb) against the sample
# site served on loopback: press "Download Product CD", choose a fresh folder
# in the real folder chooser, confirm "Download complete", and compare every
# file of the manifest with the sample site byte for byte.
# Usage: run_e2e.sh BREVANT SCREEN_GRAB SAMPLE_DIR HOST:PORT OUTPUT_DIR
set -euo pipefail
brevant=$1 grab=$2 sample=$3 hostport=$4 out=$5
mkdir -p "$out"
e2e_name=e2e
. "$(dirname "$0")/common.sh"

# The program uses its built-in server, HOST:PORT.
serve_sample "$sample" "${hostport##*:}"
start_xvfb

dest="$work/My Product"
mkdir -p "$dest" "$work/tmp"
# Leaks of the program's lifetime objects are by design; everything else stays checked.
TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$brevant" >"$out/brevant.log" 2>&1 &
app=$!
pids+=($app)

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessaline\.\.\.$' | head -n1) || fail "the main dialog did not appear"
# The program's icon on its window: here the build tree's copy beside the program.
icon=$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9 x]*)' || true)
grep -qF 'Icon (48 x 48)' <<<"$icon" || fail "the dialog has no window icon: $icon"
# The catalogue loads in the background; its last picture is fetched just
# before the list is published.
wait_until 30 served "/install/tessaline.bmp" || fail "the catalogue's last picture was never fetched"
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" > "$out/geometry.txt"
"$grab" "$out/dialog-start.png" || true

# "Download Product CD" sits at 7, 84 (149 x 14) in dialog units: 11, 137 (224 x 23) pixels.
xdotool mousemove --window "$win" 123 148 click 1

chooser=$(timeout 30 xdotool search --sync --onlyvisible --name 'Please select a folder' | head -n1) || fail "the folder chooser did not appear"
"$grab" "$out/chooser.png" || true
answer_chooser "$chooser" "$dest"

# The 2 MB file arrives slowly: the dialog shows its progress meanwhile.
wait_until 60 served "/install/files/studio/data/textures.pak" || fail "the large file was never requested"
"$grab" "$out/dialog-during-download.png" || true

box=$(timeout 60 xdotool search --sync --onlyvisible --name '^brevant$' | head -n1) || fail "no message box appeared"
"$grab" "$out/dialog-complete.png" || true

# Every file of the CD manifest, byte for byte.
manifest="$sample/install/studio-cd.txt"
count=0
while IFS=';' read -r name remote local _; do
  local=${local%$'\r'}
  [ -z "$name" ] && continue
  case "$name" in \#*) continue ;; esac
  path="$dest/${local//\\//}"
  [ -f "$path" ] || fail "missing: $path ($name)"
  cmp -s "$path" "$sample/install/$remote" || fail "differs: $path ($name)"
  count=$((count + 1))
done < "$manifest"
[ "$count" -gt 0 ] || fail "the manifest listed no file"

focus_window "$box"
xdotool key Return
box_gone() { ! xdotool search --onlyvisible --name '^brevant$' >/dev/null 2>&1; }
wait_until 10 box_gone || fail "the message box did not close"
focus_window "$win"
xdotool key Escape
# Waits for the process itself to end, at most 10 s.
timeout 10 tail --pid="$app" -f /dev/null || true
kill -0 "$app" 2>/dev/null && fail "brevant did not end after Esc"
wait "$app" || fail "brevant exited with an error: $(tail -n 20 "$out/brevant.log")"
echo "e2e: $count files downloaded and identical; screenshots in $out"
